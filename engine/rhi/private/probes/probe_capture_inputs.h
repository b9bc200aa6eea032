#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/rhi/private/frame/owned_image.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanPipelineBase;
}

struct MeshSlot;

/// One World mesh a capture draws, flat grey: its model matrix and its slot
/// (visible, with buffers of its own).
struct ProbeCaptureMesh {
    glm::mat4 model{1.0f};
    const MeshSlot* slot = nullptr;
};

/// What a capture reads of the renderer instead of the whole of it: the
/// probes to draw, the sun, the sky and scene pipelines with their sets, the
/// ground and the World's meshes, and the two renderer steps it runs between
/// its submissions.
struct ProbeCaptureInputs {
    /// The active probes (r.reflection.probe.count, clamped to 1..4) and
    /// the table's positions, the eyes of their faces.
    std::uint32_t count = 1;
    std::span<const glm::vec3> positions;
    /// The sun as the sky pass lights the faces (direction not normalized).
    glm::vec3 sunDirection{0.0f, 1.0f, 0.0f};
    float sunIntensity = 0.0f;
    /// The sun's cascade maps: the capture sees no sun shadow, so they are
    /// cleared first unless they hold a clear already.
    std::span<const OwnedImage> shadowCascades;
    /// The sky pipeline and its set (null: unbound).
    const vulkan::VulkanPipelineBase* skyPipeline = nullptr;
    VkDescriptorSet skyDrawSet = VK_NULL_HANDLE;
    /// The scene pipeline, null when the faces hold the sky alone (no
    /// pipeline, no scene set for this slot or no ground plane), and its
    /// sets 0..3: textures, this slot's scene uniforms, shadows and the sky
    /// set, which the probes' capture copy replaces when it exists.
    const vulkan::VulkanPipelineBase* scenePipeline = nullptr;
    std::array<VkDescriptorSet, 4> sceneSets{};
    /// The plane mesh the grey ground is drawn with, the World's meshes, and
    /// the texture slot their flat pushes name.
    const MeshSlot* groundPlane = nullptr;
    std::vector<ProbeCaptureMesh> meshes;
    std::uint32_t defaultTextureSlot = 0;
    /// Fills the sky view for the current sun (at start-up no frame has
    /// computed it yet), recorded into the preparation.
    std::function<void(VkCommandBuffer)> recordSkyViewUpdate;
    /// Writes the scene uniforms for one face's view-projection and eye.
    std::function<void(const glm::mat4& viewProj, const glm::vec3& eye)> updateSceneUniforms;
};

}  // namespace kavo::rhi
