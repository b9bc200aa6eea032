#pragma once

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// The renderer's sets the resolve binds after its own two (scene, bindless
/// textures, shadows, environment), with their layouts, and the full-screen
/// vertex shader it shares with the composite. A set is null while absent;
/// the bindless set is null without a registry.
struct MeshletSceneSets {
    vulkan::VulkanShaderModule* fullScreenVertexShader = nullptr;
    VkDescriptorSetLayout sceneLayout = VK_NULL_HANDLE;
    VkDescriptorSet sceneSet = VK_NULL_HANDLE;  // the recording frame slot's
    VkDescriptorSetLayout bindlessLayout = VK_NULL_HANDLE;
    VkDescriptorSet bindlessSet = VK_NULL_HANDLE;
    VkDescriptorSetLayout shadowLayout = VK_NULL_HANDLE;
    VkDescriptorSet shadowSet = VK_NULL_HANDLE;
    VkDescriptorSetLayout skyLayout = VK_NULL_HANDLE;
    VkDescriptorSet skySet = VK_NULL_HANDLE;
};

/// The frame the meshlet passes record into and the camera they draw with.
struct MeshletFrame {
    FramePassContext pass;
    /// Between BeginFrame and EndFrame: the passes record nothing otherwise.
    bool recording = false;
    /// The jittered matrix the scene pass draws with, so ids and the
    /// resolve land on its pixels.
    glm::mat4 viewProj{1.0f};
    glm::vec3 cameraPosition{0.0f};
    VkExtent2D renderSize{0, 0};
};

}  // namespace kavo::rhi
