#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/probes/probe_capture_inputs.h"
#include "engine/rhi/private/probes/probe_capture_views.h"
#include "engine/rhi/private/probes/probe_sky_set_inputs.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/reflection_probe_snapshot.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::core {
class World;
}

namespace kavo::rhi {

/// Up to four reflection probes: a cube array the scene shader reads at
/// sky-set binding 1, each probe's six faces rendered (sky, grey ground and
/// the World's meshes) by a blocking capture and GGX-prefiltered into mips
/// 1..6 when they are first read after it. Owns the cube array and its views, the capture depth, the sampler,
/// the capture's copy of the sky set, the prefilter pipeline and its sets,
/// the black placeholder the sky set holds until probes exist, and what the
/// last World sync saw. Made once at start-up.
class ReflectionProbes {
public:
    ReflectionProbes();
    ~ReflectionProbes();
    ReflectionProbes(const ReflectionProbes&) = delete;
    ReflectionProbes& operator=(const ReflectionProbes&) = delete;

    /// The probe cube array and its views, the capture depth, the probe
    /// sampler (written at sky-set binding 1), the capture sky set and the
    /// prefilter pipeline with its 28 sets (from `allocateSet`, the
    /// renderer's main pool). True without creating anything on a device
    /// that cannot hold HDR cube arrays; false when the prefilter shader
    /// (`prefilterWords`) or pipeline cannot be made (captures then keep
    /// only mip 0).
    bool Create(vulkan::VulkanDevice& device, std::span<const std::uint32_t> prefilterWords,
                const std::function<VkDescriptorSet(VkDescriptorSetLayout)>& allocateSet, const ProbeSkySetInputs& sky);
    /// Releases what Create made; the placeholder stays (the sky set holds it).
    void Destroy(VkDevice device);
    /// Renders the sky, the grey ground and the World's meshes into the six
    /// faces of each active probe. Blocking; nothing without the cube array.
    /// Their mips are filtered by the next PrefilterCaptured (or Prefilter),
    /// not here: the prefilter is most of a capture's cost, and a renderer
    /// whose probes are off (the default) never reads the mips.
    void Capture(vulkan::VulkanDevice& device, const ProbeCaptureInputs& inputs);
    /// Mips 1..6 of the first `count` probes, and of every probe captured
    /// since the last prefilter, GGX-filtered from mip 0 (blocking); nothing
    /// without the cube array or the pipeline.
    void Prefilter(vulkan::VulkanDevice& device, std::uint32_t count);
    /// Prefilters the probes captured since the last prefilter, if any: what
    /// the capture would have filtered, from the same mip 0, so every reader
    /// after it sees the mips an immediate prefilter gives. Whoever reads the
    /// mips, or writes the image directly, calls it first.
    void PrefilterCaptured(vulkan::VulkanDevice& device);
    /// Probes captured whose mips are not filtered yet (0 when none).
    [[nodiscard]] std::uint32_t UnfilteredCount() const { return m_unfilteredCount; }
    /// Copies the enabled ReflectionProbe components of the World into the
    /// probe table of `settings`; true when their set changed from what the
    /// last sync saw, i.e. the probes must be captured again.
    [[nodiscard]] bool SyncWithWorld(core::World& world, RendererSettings& settings);
    /// Writes mip 0 of one probe face as a Reinhard-tonemapped 256 x 256 RGBA
    /// PNG. Only relative paths below the working directory are accepted;
    /// false (logged) on any failure, a null device included.
    [[nodiscard]] bool DumpFace(vulkan::VulkanDevice* device, std::uint32_t probe, std::uint32_t face,
                                const std::string& path) const;

    /// Makes the 1 x 1 black placeholder cube array and its sampler once.
    void CreatePlaceholder(vulkan::VulkanDevice& device);
    /// Releases the placeholder and its sampler.
    void DestroyPlaceholder(VkDevice device);

    [[nodiscard]] const OwnedImage& CubeArray() const { return m_cubeArray; }
    [[nodiscard]] VkSampler Sampler() const { return m_sampler; }
    /// The sky set as the capture binds it (the placeholder at binding 1).
    [[nodiscard]] VkDescriptorSet CaptureSkySet() const { return m_captureSkySet; }
    [[nodiscard]] const OwnedImage& Placeholder() const { return m_placeholder; }
    [[nodiscard]] VkSampler PlaceholderSampler() const { return m_placeholderSampler; }
    /// What the last World sync saw (the probes-dirty flag is settings.reflectionProbeRefresh).
    [[nodiscard]] ReflectionProbeSnapshot& Snapshot() { return m_snapshot; }
    [[nodiscard]] const ReflectionProbeSnapshot& Snapshot() const { return m_snapshot; }
    /// The sun's cascade maps hold nothing but a clear to 1.0 (made by the
    /// shadow maps' creation or by a capture) and sit in the shader-read
    /// layout: no cascade pass has drawn into them since. A capture then
    /// finds them as it would clear them and leaves them alone. Set by the
    /// shadow maps' creation and a capture, reset by the cascade pass and the
    /// shadow maps' release.
    [[nodiscard]] bool CascadesHoldClear() const { return m_cascadesHoldClear; }
    void SetCascadesHoldClear(bool holdClear) { m_cascadesHoldClear = holdClear; }

private:
    /// One World mesh of a capture, flat grey, into the capture's open
    /// rendering with the scene pipeline and its sets bound.
    static void DrawCaptureMesh(VkCommandBuffer cmd, const vulkan::VulkanPipelineBase& scene,
                                const ProbeCaptureMesh& mesh, std::uint32_t textureSlot);

    /// Cube-compatible RGBA16F, 256 x 256, 7 mips, 24 layers (probe p face f
    /// is layer 6p + f); its view is the cube array over everything.
    OwnedImage m_cubeArray;
    /// Cube array over mip 0 only: what the prefilter reads while it writes
    /// the other mips, so the reads and the writes never share a subresource.
    VkImageView m_prefilterSourceView = VK_NULL_HANDLE;
    /// Mip 0 of layer 6p + f, and (element 7p + m) mip m of layers 6p..6p+5.
    std::array<VkImageView, kMaxReflectionProbes * 6> m_faceViews{};
    std::array<VkImageView, kMaxReflectionProbes * kProbeMipCount> m_prefilterViews{};
    OwnedImage m_captureDepth;             // D32, 256 x 256
    VkSampler m_sampler = VK_NULL_HANDLE;  // linear, clamp, LOD 0..6
    VkDescriptorSetLayout m_prefilterSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> m_prefilterShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_prefilterPipeline;
    std::array<VkDescriptorSet, kMaxReflectionProbes * kProbeMipCount> m_prefilterSets{};  // from the main pool
    VkDescriptorSet m_captureSkySet = VK_NULL_HANDLE;  // the sky set as the capture binds it
    bool m_cascadesHoldClear = false;
    std::uint32_t m_unfilteredCount = 0;  // probes captured since the last prefilter
    OwnedImage m_placeholder;  // 1x1 black cube array of one cube, sky-set binding 1 until probes exist
    VkSampler m_placeholderSampler = VK_NULL_HANDLE;
    ReflectionProbeSnapshot m_snapshot;
};

}  // namespace kavo::rhi
