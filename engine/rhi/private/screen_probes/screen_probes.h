#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/screen_probes/screen_probe_grid.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

struct EnvironmentPlaceholders;

/// What the probe sets' bindings 3 and 4 point at: the surface cache (when
/// it exists) and each frame slot's entity records of the global volume.
struct ScreenProbeCacheSources {
    VkImageView cacheView = VK_NULL_HANDLE;
    VkSampler cacheSampler = VK_NULL_HANDLE;
    std::array<VkBuffer, 2> entityBuffers{};  // null for a slot without records
};

/// What the probe pass traces through besides its own image: the global
/// volume (read with the mesh volumes' sampler when there is one), the sky
/// view, the surface cache and the entity records.
struct ScreenProbeSources {
    VkImageView globalVolume = VK_NULL_HANDLE;
    VkSampler volumeSampler = VK_NULL_HANDLE;
    VkImageView skyViewLut = VK_NULL_HANDLE;
    ScreenProbeCacheSources cache;
};

/// The screen probes and their upsample: one RGBA16F probe per 16 x 16 pixel
/// tile traced through the global distance volume and blended over time, and
/// the depth-aware filter that spreads them back to the render size, with the
/// copy of the last frame's depth both stand on (the frame has cleared its own
/// by the time they run). Owns both passes, their images, samplers and sets;
/// both follow the render size, so a resize destroys and makes them again.
class ScreenProbes {
public:
    static constexpr std::uint32_t kFramesInFlight = 2;
    /// The history counter before any depth copy.
    static constexpr std::uint32_t kNoHistory = 0xFFFFFFFFu;

    ScreenProbes();
    ~ScreenProbes();
    ScreenProbes(const ScreenProbes&) = delete;
    ScreenProbes& operator=(const ScreenProbes&) = delete;

    /// The probe image (cleared to zero), its set per frame in flight and the
    /// probe pass. The placeholders are made when missing: binding 3 holds
    /// the layered one until the surface cache exists, binding 5 the flat one
    /// until there is a depth history. False (logged) without the sky view or
    /// the global volume, false at a zero render size, false (logged) when
    /// the shader or pipeline cannot be made.
    bool CreateProbes(const FramePassSetup& setup, const ScreenProbeSources& sources, std::uint32_t renderWidth,
                      std::uint32_t renderHeight, EnvironmentPlaceholders& placeholders);
    /// Points every probe set's bindings 3 and 4 at the surface cache (when
    /// it exists) and that slot's entity records.
    void WriteCacheBindings(VkDevice device, const ScreenProbeCacheSources& cache);
    /// Releases the probe pass, its sets and image, and restarts the count.
    void DestroyProbes(VkDevice device);

    /// The render-size upsample image (cleared to zero) and its pass; with a
    /// depth buffer also the depth history the probes and the upsample read,
    /// to which the probe sets are pointed. False (logged) without the probe
    /// image, false at a zero render size, false (logged) when the shader or
    /// pipeline cannot be made.
    bool CreateUpsample(const FramePassSetup& setup, std::uint32_t renderWidth, std::uint32_t renderHeight,
                        const FrameTarget& depth, const EnvironmentPlaceholders& placeholders);
    /// Releases the upsample and the depth history; the probe sets fall back
    /// to the flat placeholder.
    void DestroyUpsample(VkDevice device, const EnvironmentPlaceholders& placeholders);

    /// Records the probe pass and counts it. Nothing without the pass, the
    /// slot's set or a command buffer, nor while the depth history is not yet
    /// of this accumulation's view. `inputs` gives the camera and settings;
    /// the grid and the frame counter are the probes' own.
    void RecordProbes(const FramePassContext& frame, ScreenProbeInputs inputs);
    /// Records the upsample with the filter's depth sigma; nothing without
    /// the pass, its set or a command buffer.
    void RecordUpsample(const FramePassContext& frame, float sigma);
    /// Copies the scene depth the frame just drew (left depth-read-only) into
    /// the depth history; nothing without the history objects, a depth image
    /// or a command buffer.
    void RecordDepthHistory(const FramePassContext& frame, const FrameTarget& depth);
    /// A new accumulation: the next dispatch takes the new average unblended
    /// and waits for a depth copy of its own view.
    void RestartAccumulation();
    /// Both images back to zero (a history reset), after waiting for the
    /// frames in flight that may still write or read them: the last view's
    /// probes must not feed the next one's first frames.
    void ClearImages(vulkan::VulkanDevice& device);

    [[nodiscard]] const OwnedImage& Probe() const { return m_probe; }
    [[nodiscard]] VkSampler ProbeSampler() const { return m_probeSampler; }
    [[nodiscard]] std::uint32_t GridWidth() const { return m_gridWidth; }
    [[nodiscard]] std::uint32_t GridHeight() const { return m_gridHeight; }
    [[nodiscard]] std::uint64_t ProbeBytes() const { return m_probeBytes; }
    /// Dispatches since creation or the last restart.
    [[nodiscard]] std::uint32_t FrameCounter() const { return m_frameCounter; }
    /// Starts the count elsewhere, as if that many dispatches had run.
    void SetFrameCounter(std::uint32_t count) { m_frameCounter = count; }
    [[nodiscard]] const vulkan::VulkanComputePipeline* ProbePipeline() const { return m_probePipeline.get(); }
    [[nodiscard]] VkDescriptorSet ProbeSet(std::uint32_t slot) const { return m_probeSets[slot]; }

    [[nodiscard]] const OwnedImage& Upsample() const { return m_upsample; }
    [[nodiscard]] VkSampler UpsampleSampler() const { return m_upsampleSampler; }
    [[nodiscard]] std::uint32_t UpsampleWidth() const { return m_upsampleWidth; }
    [[nodiscard]] std::uint32_t UpsampleHeight() const { return m_upsampleHeight; }
    [[nodiscard]] std::uint64_t UpsampleBytes() const { return m_upsampleBytes; }
    [[nodiscard]] const vulkan::VulkanComputePipeline* UpsamplePipeline() const { return m_upsamplePipeline.get(); }
    [[nodiscard]] VkDescriptorSet UpsampleSet() const { return m_upsampleSet; }

    [[nodiscard]] const OwnedImage& DepthHistory() const { return m_depthHistory; }
    /// The frame counter when the history was last copied, else kNoHistory.
    [[nodiscard]] std::uint32_t HistoryCounter() const { return m_historyCounter; }

private:
    void WriteDepthBinding(VkDevice device, const EnvironmentPlaceholders& placeholders) const;

    // Probe pass: one RGBA16F texel per 16 x 16 pixel tile.
    OwnedImage m_probe;                         // shader-read-only between dispatches
    VkSampler m_probeSampler = VK_NULL_HANDLE;  // nearest, clamp
    std::uint32_t m_gridWidth = 0;
    std::uint32_t m_gridHeight = 0;
    std::uint64_t m_probeBytes = 0;
    /// 0 takes the new average unblended.
    std::uint32_t m_frameCounter = 0;
    VkDescriptorSetLayout m_probeSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> m_probeShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_probePipeline;
    /// Per frame in flight, each over that frame's entity records.
    std::array<VkDescriptorSet, kFramesInFlight> m_probeSets{};
    std::array<VkDescriptorPool, kFramesInFlight> m_probeSetPools{};

    // Upsample pass: the probes spread back to every pixel of the render size.
    OwnedImage m_upsample;                         // shader-read-only between dispatches
    VkSampler m_upsampleSampler = VK_NULL_HANDLE;  // linear, clamp
    std::uint32_t m_upsampleWidth = 0;
    std::uint32_t m_upsampleHeight = 0;
    std::uint64_t m_upsampleBytes = 0;
    VkDescriptorSetLayout m_upsampleSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> m_upsampleShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_upsamplePipeline;
    VkDescriptorSet m_upsampleSet = VK_NULL_HANDLE;
    VkDescriptorPool m_upsampleSetPool = VK_NULL_HANDLE;

    // The last frame's depth, copied at its end. 1.0 (no surface) until a
    // frame has been copied.
    OwnedImage m_depthHistory;  // R32_SFLOAT, render size, shader-read-only between copies
    std::unique_ptr<vulkan::VulkanBuffer> m_depthHistoryStaging;  // render width x height x 4 bytes
    /// The probe frame counter when the history was last copied. The probes
    /// run only when it equals the counter: after a restart (or a new
    /// history) the copy is of frames before it, another view, and the first
    /// frame only records its own depth for the probes of the next.
    std::uint32_t m_historyCounter = kNoHistory;
};

}  // namespace kavo::rhi
