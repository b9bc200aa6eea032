#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/ddgi/ddgi_probe_grid.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

struct RendererVulkanObjects;

namespace vulkan {
class VulkanDevice;
}

/// The DDGI probe volume's GPU side: five RGBA16F images kept in GENERAL
/// (never resized: the grid does not depend on the screen), the probe trace on
/// the diffuse-GI pipeline layout with its own set 0, and three compute
/// passes (atlas blend, relocation, sampling into the GI image).
struct DDGIVolume {
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
    static constexpr std::uint32_t kMissCount = 3;          // GI miss, shadow, sky
    static constexpr std::uint32_t kHitGroupCount = 2;      // GI closest hit, shared closest hit
    static constexpr std::uint32_t kMaxRecursionDepth = 3;  // probe ray, shadow ray and bounce from its hit

    VkSampler sampler = VK_NULL_HANDLE;  // linear, clamp to edge
    OwnedImage rayData;       // 64 x 256: (radiance, signed hit distance) per ray and probe
    OwnedImage irradiance;    // 320 x 80: 8 x 8 octahedral interiors with borders
    OwnedImage depth;         // 576 x 144: 16 x 16 interiors, rg = mean distance, mean squared distance
    OwnedImage probeOffsets;  // 256 x 1: xyz relocation offset
    OwnedImage radiance;      // 320 x 80: the glossy lobe, written in glossy mode

    RTEffectPipeline tracePipeline;           // on the diffuse-GI pipeline layout
    VkDescriptorSet traceSet = VK_NULL_HANDLE;  // of the diffuse-GI set layout; returns with its pool

    std::unique_ptr<vulkan::VulkanShaderModule> blendShader;
    std::unique_ptr<vulkan::VulkanShaderModule> relocationShader;
    std::unique_ptr<vulkan::VulkanShaderModule> samplingShader;
    VkDescriptorSetLayout blendSetLayout = VK_NULL_HANDLE;       // 0-3 storage: rays, irradiance, depth, radiance
    VkDescriptorSetLayout relocationSetLayout = VK_NULL_HANDLE;  // 0-1 storage: rays, offsets
    VkDescriptorSetLayout samplingSetLayout = VK_NULL_HANDLE;    // see WriteDDGISamplingSet
    std::unique_ptr<vulkan::VulkanComputePipeline> blendPipeline;
    std::unique_ptr<vulkan::VulkanComputePipeline> relocationPipeline;
    std::unique_ptr<vulkan::VulkanComputePipeline> samplingPipeline;
    VkDescriptorSet blendSet = VK_NULL_HANDLE;
    VkDescriptorSet relocationSet = VK_NULL_HANDLE;
    VkDescriptorSet samplingSet = VK_NULL_HANDLE;

    bool ready = false;
    std::uint32_t frameCounter = 0;  // traced frames; seeds the ray rotation
};

/// The probe trace's push block (ray generation and the closest-hit shaders,
/// which read it from offset 96 as in every material-evaluating effect).
struct DDGITracePush {
    glm::mat4 rayRotation;          // this frame's rotation of the ray pattern
    glm::vec4 cameraPos;            // xyz the grid origin, w the frame counter
    glm::vec4 params;               // x maximum trace distance, yzw the probe spacing
    glm::vec4 sunDirection;         // towards the sun, unit length
    glm::vec4 sunColor;             // rgb colour, w intensity
    glm::vec4 ambientColor;         // rgb colour, w strength
    glm::vec4 reflectionProbeMode;  // x probes on, y highest prefiltered mip, z probe count
    std::array<glm::vec4, 4> reflectionProbePositions;  // xyz position, w influence radius
};
static_assert(sizeof(DDGITracePush) == 224);
static_assert(offsetof(DDGITracePush, cameraPos) == 64);
static_assert(offsetof(DDGITracePush, params) == 80);
static_assert(offsetof(DDGITracePush, sunDirection) == 96);
static_assert(offsetof(DDGITracePush, reflectionProbeMode) == 144);
static_assert(offsetof(DDGITracePush, reflectionProbePositions) == 160);

/// The blend pass's push block.
struct DDGIBlendPush {
    float blendWeight = 0.0f;  // the new estimate's weight (r.ddgi.blend; the shader clamps to 0..1)
    std::int32_t mode = 0;     // 0/1/4 irradiance/depth/radiance interiors, 2/3/5 their borders
    float maxDist = 0.0f;      // distance a miss stands for, metres
    std::int32_t frameIndex = 0;
    glm::mat4 rayRotation{1.0f};
};
static_assert(sizeof(DDGIBlendPush) == 80);
static_assert(offsetof(DDGIBlendPush, rayRotation) == 16);

/// The relocation pass's push block.
struct DDGIRelocationPush {
    glm::mat4 rayRotation{1.0f};
    glm::vec4 gridSpacing{0.0f};  // xyz metres
};
static_assert(sizeof(DDGIRelocationPush) == 80);

/// The sampling pass's push block.
struct DDGISamplingPush {
    glm::mat4 invViewProj{1.0f};
    glm::vec4 gridOrigin{0.0f};
    glm::vec4 gridSpacing{0.0f};
    glm::vec4 cameraPos{0.0f};  // w 1 while glossy DDGI is active
    glm::ivec2 renderSize{0};   // the GI image's size
    glm::ivec2 pad{0};
};
static_assert(sizeof(DDGISamplingPush) == 128);
static_assert(offsetof(DDGISamplingPush, cameraPos) == 96);
static_assert(offsetof(DDGISamplingPush, renderSize) == 112);

/// The atlas blend's workgroup counts: one 8 x 8 group per probe tile, laid
/// out as the tiles are (column x + 8y, row z). A group past the last probe
/// would still cost a workgroup launch on a CPU device, so there is none.
inline constexpr std::uint32_t kDDGIBlendGroupsX = DDGIGrid::kProbesX * DDGIGrid::kProbesY;
inline constexpr std::uint32_t kDDGIBlendGroupsY = DDGIGrid::kProbesZ;

/// The sampler and the five images (transfer destination and source,
/// sampled, storage; device-local). False, keeping what was made, when one
/// cannot be made.
[[nodiscard]] bool CreateDDGIImages(vulkan::VulkanDevice& device, DDGIVolume& volume);

/// Clears the five images to zero in a one-time submission and leaves them in
/// GENERAL, waiting for the GPU. `fromUndefined`: freshly made images;
/// otherwise they are in GENERAL and may have been used by ray tracing and
/// compute. Nothing when an image is missing.
void ClearDDGIImages(vulkan::VulkanDevice& device, const DDGIVolume& volume, bool fromUndefined);

/// The SPIR-V of the three compute passes.
struct DDGIComputeShaders {
    std::span<const std::uint32_t> blend;
    std::span<const std::uint32_t> relocation;
    std::span<const std::uint32_t> sampling;
};

/// The three compute shaders, set layouts and pipelines. False, keeping what
/// was made, at the first one that cannot be made.
[[nodiscard]] bool CreateDDGIComputePasses(vulkan::VulkanDevice& device, const DDGIComputeShaders& shaders,
                                           DDGIVolume& volume);

/// The three compute sets, from the renderer's set allocator; false when one
/// cannot be allocated.
[[nodiscard]] bool AllocateDDGIComputeSets(RendererVulkanObjects& vk, DDGIVolume& volume);

/// Writes the blend and relocation sets (they name the volume's own images only).
void WriteDDGIVolumeSets(VkDevice device, const DDGIVolume& volume);

/// What the sampling set names besides the volume's images.
struct DDGISamplingTargets {
    VkImageView giImage = VK_NULL_HANDLE;      // storage, GENERAL during the pass
    VkImageView sceneDepth = VK_NULL_HANDLE;   // depth/stencil read-only
    VkImageView sceneNormal = VK_NULL_HANDLE;  // shader read-only
    VkImageView glossyImage = VK_NULL_HANDLE;  // storage, GENERAL; null: the pass never writes glossy
};

/// Writes the sampling set: 0 irradiance atlas (sampled), 1 GI image
/// (storage), 2 scene depth, 3 normals, 4 depth atlas (sampled), 5 probe
/// offsets (storage), 6 radiance atlas (sampled), 7 glossy image (storage).
/// Without a glossy image binding 7 names the radiance atlas, which the pass
/// never writes then. False, writing nothing, while an input is missing.
bool WriteDDGISamplingSet(VkDevice device, const DDGIVolume& volume, const DDGISamplingTargets& targets);

/// What the trace set names besides the volume's images.
struct DDGITraceInputs {
    VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
    VkImageView sceneNormal = VK_NULL_HANDLE;
    VkImageView skyViewLut = VK_NULL_HANDLE;
};

/// Writes the trace set: 0 the TLAS, 1 ray data (storage), 2 probe offsets
/// (sampled), 3 normals, 4 the sky-view table. False while an input is missing.
bool WriteDDGITraceSet(VkDevice device, const DDGIVolume& volume, const DDGITraceInputs& inputs);

/// Records the blend: irradiance, depth, and radiance when glossy, each pass
/// writing the tiles' interiors and their borders. The caller makes this
/// frame's ray data visible to compute first and the atlases visible to
/// their readers after.
void RecordDDGIBlend(VkCommandBuffer cmd, const DDGIVolume& volume, const DDGIBlendPush& push, bool glossy);

/// Records the relocation pass (4 groups of 64, one invocation per probe).
void RecordDDGIRelocation(VkCommandBuffer cmd, const DDGIVolume& volume, const DDGIRelocationPush& push);

/// Records the sampling pass over the push block's render size.
void RecordDDGISampling(VkCommandBuffer cmd, const DDGIVolume& volume, const DDGISamplingPush& push);

/// A compute-to-compute memory barrier (shader writes before shader reads and writes).
void RecordDDGIComputeBarrier(VkCommandBuffer cmd, VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages);

/// Releases everything but the sets (they go with their pool) and returns
/// the volume to its initial state.
void DestroyDDGIVolume(VkDevice device, DDGIVolume& volume);

}  // namespace kavo::rhi
