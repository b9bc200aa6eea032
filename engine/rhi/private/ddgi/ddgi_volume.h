#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/ddgi/ddgi_inputs.h"
#include "engine/rhi/private/ddgi/ddgi_push_blocks.h"
#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/scene_effect_state.h"

namespace kavo::rhi {

/// The SPIR-V of the three compute passes.
struct DDGIComputeShaders {
    std::span<const std::uint32_t> blend;
    std::span<const std::uint32_t> relocation;
    std::span<const std::uint32_t> sampling;
};

/// What the sampling set names besides the volume's images.
struct DDGISamplingTargets {
    VkImageView giImage = VK_NULL_HANDLE;      // storage, GENERAL during the pass
    VkImageView sceneDepth = VK_NULL_HANDLE;   // depth/stencil read-only
    VkImageView sceneNormal = VK_NULL_HANDLE;  // shader read-only
    VkImageView glossyImage = VK_NULL_HANDLE;  // storage, GENERAL; null: the pass never writes glossy
};

/// What the trace set names besides the volume's images.
struct DDGITraceInputs {
    VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
    VkImageView sceneNormal = VK_NULL_HANDLE;
    VkImageView skyViewLut = VK_NULL_HANDLE;
};

/// The DDGI probe volume: 256 probes traced every frame and sampled into the
/// diffuse GI's image in place of its per-pixel trace. Owns five RGBA16F
/// images kept in GENERAL (never resized: the grid does not depend on the
/// screen), their sampler, the probe trace (on the diffuse GI's pipeline
/// layout, with a set of its own) and three compute passes (atlas blend,
/// relocation, sampling into the GI image) with their sets. Made once after
/// the diffuse GI and released as a whole.
class DDGIVolume {
public:
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
    static constexpr std::uint32_t kMissCount = 3;          // GI miss, shadow, sky
    static constexpr std::uint32_t kHitGroupCount = 2;      // GI closest hit, shared closest hit
    static constexpr std::uint32_t kMaxRecursionDepth = 3;  // probe ray, shadow ray and bounce from its hit

    DDGIVolume();
    ~DDGIVolume();
    DDGIVolume(const DDGIVolume&) = delete;
    DDGIVolume& operator=(const DDGIVolume&) = delete;

    /// The five images (cleared, GENERAL), the probe trace, the three compute
    /// passes and their sets, all sets written; logs "DDGI ready (...)".
    /// False without ray tracing, a ready diffuse GI, one of the images the
    /// sets name or subgroup votes in compute shaders (what was made stays
    /// for Destroy).
    bool Create(const FramePassSetup& setup, const DDGIDiffuseGI& gi, const DDGISceneViews& views);
    /// Rewrites the four sets; a set whose inputs are missing keeps what it had.
    void WriteDescriptors(VkDevice device, const DDGIDiffuseGI& gi, const DDGISceneViews& views) const;
    /// After an image the sets name was made again: tells the scene whether
    /// the glossy mode has what it samples (the volume and the glossy image),
    /// then rewrites the sets.
    void RewriteDescriptors(VkDevice device, const DDGIDiffuseGI& gi, const DDGISceneViews& views,
                            SceneEffectState& effects) const;
    /// One frame: traces 64 rays from each probe, blends them into the
    /// atlases, relocates the probes (r.ddgi.relocate) and samples the volume
    /// into the GI image (and the glossy image). The GI, normal and glossy
    /// images leave as they came. Nothing unless ready with a trace entry point.
    void Update(const FramePassContext& frame, PFN_vkCmdTraceRaysKHR traceRays, const DDGIFrameInputs& inputs);
    /// The frame counter to 0 and, when ready, the five images cleared after
    /// the frames in flight are done with them. A null device: the counter only.
    void ClearHistory(vulkan::VulkanDevice* device);
    /// Releases everything but the sets (they go with their pool) and returns
    /// the volume to its initial state.
    void Destroy(VkDevice device);

    [[nodiscard]] bool Ready() const { return m_ready; }
    /// Traced frames since the last reset; seeds the ray rotation.
    [[nodiscard]] std::uint32_t FrameCounter() const { return m_frameCounter; }
    /// The trace's own set 0 (of the diffuse GI's set layout).
    [[nodiscard]] VkDescriptorSet TraceSet() const { return m_traceSet; }
    /// Whether all five images exist.
    [[nodiscard]] bool HasImages() const;
    [[nodiscard]] const OwnedImage& RayData() const { return m_rayData; }
    [[nodiscard]] const OwnedImage& Irradiance() const { return m_irradiance; }
    [[nodiscard]] const OwnedImage& Depth() const { return m_depth; }
    [[nodiscard]] const OwnedImage& ProbeOffsets() const { return m_probeOffsets; }
    [[nodiscard]] const OwnedImage& Radiance() const { return m_radiance; }

    // The steps of Create and Update, public so that the compute passes can
    // run on synthetic ray data without ray tracing.

    /// The sampler and the five images (transfer destination and source,
    /// sampled, storage; device-local). False, keeping what was made, when
    /// one cannot be made.
    [[nodiscard]] bool CreateImages(vulkan::VulkanDevice& device);
    /// Clears the five images to zero in a one-time submission and leaves
    /// them in GENERAL, waiting for the GPU. `fromUndefined`: freshly made
    /// images; otherwise they are in GENERAL and may have been used by ray
    /// tracing and compute. Nothing when an image is missing.
    void ClearImages(vulkan::VulkanDevice& device, bool fromUndefined) const;
    /// The three compute shaders, set layouts and pipelines. False, keeping
    /// what was made, at the first one that cannot be made.
    [[nodiscard]] bool CreateComputePasses(vulkan::VulkanDevice& device, const DDGIComputeShaders& shaders);
    /// The three compute sets from the renderer's effect pools; false when
    /// one cannot be allocated.
    [[nodiscard]] bool AllocateComputeSets(const FramePassSetup& setup);
    /// Writes the blend and relocation sets (they name the volume's own images only).
    void WriteVolumeSets(VkDevice device) const;
    /// Writes the sampling set: 0 irradiance atlas (sampled), 1 GI image
    /// (storage), 2 scene depth, 3 normals, 4 depth atlas (sampled), 5 probe
    /// offsets (storage), 6 radiance atlas (sampled), 7 glossy image
    /// (storage). Without a glossy image binding 7 names the radiance atlas,
    /// which the pass never writes then. False, writing nothing, while an
    /// input is missing.
    bool WriteSamplingSet(VkDevice device, const DDGISamplingTargets& targets) const;
    /// Writes the trace set: 0 the TLAS, 1 ray data (storage), 2 probe
    /// offsets (sampled), 3 normals, 4 the sky-view table. False while an
    /// input is missing.
    bool WriteTraceSet(VkDevice device, const DDGITraceInputs& inputs) const;
    /// Records the blend: irradiance, depth, and radiance when glossy, each
    /// pass writing the tiles' interiors and their borders. The caller makes
    /// this frame's ray data visible to compute first and the atlases visible
    /// to their readers after.
    void RecordBlend(VkCommandBuffer cmd, const DDGIBlendPush& push, bool glossy) const;
    /// Records the relocation pass (4 groups of 64, one invocation per probe).
    void RecordRelocation(VkCommandBuffer cmd, const DDGIRelocationPush& push) const;
    /// Records the sampling pass over the push block's render size.
    void RecordSampling(VkCommandBuffer cmd, const DDGISamplingPush& push) const;

private:
    VkSampler m_sampler = VK_NULL_HANDLE;  // linear, clamp to edge
    OwnedImage m_rayData;       // 64 x 256: (radiance, signed hit distance) per ray and probe
    OwnedImage m_irradiance;    // 320 x 80: 8 x 8 octahedral interiors with borders
    OwnedImage m_depth;         // 576 x 144: 16 x 16 interiors, rg = mean distance, mean squared distance
    OwnedImage m_probeOffsets;  // 256 x 1: xyz relocation offset
    OwnedImage m_radiance;      // 320 x 80: the glossy lobe, written in glossy mode

    RTEffectPipeline m_tracePipeline;             // on the diffuse-GI pipeline layout
    VkDescriptorSet m_traceSet = VK_NULL_HANDLE;  // of the diffuse-GI set layout; returns with its pool

    std::unique_ptr<vulkan::VulkanShaderModule> m_blendShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_relocationShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_samplingShader;
    VkDescriptorSetLayout m_blendSetLayout = VK_NULL_HANDLE;       // 0-3 storage: rays, irradiance, depth, radiance
    VkDescriptorSetLayout m_relocationSetLayout = VK_NULL_HANDLE;  // 0-1 storage: rays, offsets
    VkDescriptorSetLayout m_samplingSetLayout = VK_NULL_HANDLE;    // see WriteSamplingSet
    std::unique_ptr<vulkan::VulkanComputePipeline> m_blendPipeline;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_relocationPipeline;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_samplingPipeline;
    VkDescriptorSet m_blendSet = VK_NULL_HANDLE;
    VkDescriptorSet m_relocationSet = VK_NULL_HANDLE;
    VkDescriptorSet m_samplingSet = VK_NULL_HANDLE;

    bool m_ready = false;
    std::uint32_t m_frameCounter = 0;
};

/// A compute-to-compute memory barrier (shader writes before shader reads and writes).
void RecordDDGIComputeBarrier(VkCommandBuffer cmd, VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages);

}  // namespace kavo::rhi
