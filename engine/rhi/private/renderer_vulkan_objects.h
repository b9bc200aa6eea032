#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/meshes/meshlet_builder.h"
#include "engine/rhi/private/meshlets/meshlet_slots.h"
#include "engine/rhi/private/textures/environment_placeholders.h"
#include "engine/rhi/private/vrs/vrs_rate_image.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

// Descriptor infrastructure and scene buffers
/// The five post-process sets that sample the effects' images at bindings
/// 2 to 9, in the order the environment-set writers visit them.
enum class EnvironmentSet : std::uint32_t { Composite, TaaPing, UpscalePing, TaaPong, UpscalePong, Count };

/// Mesh slots, and so mesh-SDF volumes bound at binding 5 of each environment set.
inline constexpr std::uint32_t kMeshSdfCount = 569;

/// A view and the sampler it is read with.
struct SampledImage {
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
};

/// The effects' images that the environment-set writers bind. Each effect's
/// creator stores its view (and sampler) here, then calls its writer.
struct EnvironmentImages {
    VkSampler compositeSampler = VK_NULL_HANDLE;  // the composite set's linear sampler
    VkImageView skyViewLut = VK_NULL_HANDLE;      // read with compositeSampler
    VkImageView aerialLut = VK_NULL_HANDLE;       // read with compositeSampler
    SampledImage vsmAtlas;
    std::array<VkImageView, kMeshSdfCount> meshSdfViews{};  // element i = mesh slot i
    VkSampler sdfSampler = VK_NULL_HANDLE;                  // mesh and global SDF volumes
    VkImageView globalSdf = VK_NULL_HANDLE;
    SampledImage screenProbe;
    SampledImage probeUpsample;
    SampledImage surfaceCache;
};
// End of descriptor infrastructure and scene buffers

/// The renderer's raw Vulkan handles that no wrapper owns. Renderer::Shutdown
/// releases each one and sets it back to null.
struct RendererVulkanObjects {
    // Frame targets, the camera depth target and the composite's inputs.
    OwnedImage depth;                                          // "CameraDepth", D32, render size
    OwnedImage hdr;                                            // "HDRTarget", RGBA16F, render size
    VkSampler hdrSampler = VK_NULL_HANDLE;                     // linear, clamp U/V, repeat W
    VkSampler depthSampler = VK_NULL_HANDLE;                   // nearest; only when D32 cannot be filtered linearly
    OwnedImage aerialPlaceholder;                              // 1x1x1 3D (0, 0, 0, 1) until the aerial LUT is bound
    VkDescriptorSetLayout environmentSetLayout = VK_NULL_HANDLE;  // the composite's 12 bindings
    VkDescriptorSet hdrEnvironmentSet = VK_NULL_HANDLE;
    OwnedImage normal;                                         // "NormalGBuffer", RGBA8, render size
    VkSampler normalSampler = VK_NULL_HANDLE;
    VRSRateImageObjects vrsRate;                               // the scene pass's shading-rate attachment
    /// Holds the HDR environment set and the motion-vector set; they are freed
    /// with their targets, so resizes do not accumulate sets.
    VkDescriptorPool frameTargetPool = VK_NULL_HANDLE;
    // Descriptor infrastructure and scene buffers
    VkDescriptorSetLayout textureSetLayout = VK_NULL_HANDLE;  // one combined image sampler per texture
    VkDescriptorSetLayout sceneSetLayout = VK_NULL_HANDLE;    // set 1: uniforms and light buffers
    VkDescriptorSetLayout shadowSetLayout = VK_NULL_HANDLE;   // set 2, destroyed with the shadow maps
    VkDescriptorSetLayout skySetLayout = VK_NULL_HANDLE;      // set 3
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;         // the main pool every creator allocates from
    std::vector<VkDescriptorPoolSize> descriptorPoolSizes;    // the main pool's sizes, for overflow pools
    std::uint32_t descriptorPoolMaxSets = 0;
    std::vector<VkDescriptorPool> overflowDescriptorPools;  // oldest first
    std::array<VkDescriptorSet, 2> sceneSets{};             // per frame slot, from the main pool
    VkDescriptorSet skySet = VK_NULL_HANDLE;                // allocated by the atmosphere from the main pool
    std::array<VkDescriptorSet, static_cast<std::size_t>(EnvironmentSet::Count)> environmentSets{};
    EnvironmentImages environmentImages;
    EnvironmentPlaceholders environmentPlaceholders;  // bindings 4..11 until their owners write them
    /// The set allocator AllocateDescriptorSets calls. Drivers that never
    /// exhaust a pool exist (lavapipe): tests put a strict one in its place.
    PFN_vkAllocateDescriptorSets allocateDescriptorSets = vkAllocateDescriptorSets;
    // Sun shadows and sky.
    // Inputs the renderer core fills before CreateShadowMaps/CreateAtmosphereLUT:
    /// Allocates sets from the main descriptor pool, falling back to overflow
    /// pools (Renderer::AllocateDescriptorSets); non-success means failure.
    std::function<VkResult(const VkDescriptorSetAllocateInfo&, VkDescriptorSet*)> allocateSets;
    // shadowSetLayout (seven fragment combined image samplers) and skySetLayout
    // (eight) are the descriptor infrastructure's, above.
    /// Environment-set writers of bindings 2 (sky view) and 3 (aerial); may be empty.
    std::function<void()> writeSkyViewLUTDescriptor;
    std::function<void()> writeAerialLUTDescriptor;
    // Meshes, scene pipelines and start-up content.
    std::array<MeshletData, 569> meshletData;
    /// Per mesh slot: the meshlet buffers and set (meshlets/meshlet_slots.h).
    std::array<MeshletGPUBuffers, 569> meshletBuffers;
    /// Bit b: an effect wrote its own image at sky-set binding b, so the
    /// placeholders leave that binding alone.
    std::uint32_t skySetEffectBindings = 0;
};

}  // namespace kavo::rhi
