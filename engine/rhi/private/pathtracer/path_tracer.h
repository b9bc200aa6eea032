#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/pathtracer/path_tracer_denoiser.h"
#include "engine/rhi/private/pathtracer/path_tracer_environment_cdf.h"
#include "engine/rhi/private/pathtracer/path_tracer_inputs.h"
#include "engine/rhi/private/pathtracer/path_tracer_records.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanBuffer;
class VulkanDevice;
struct DeviceCaps;
}  // namespace vulkan

/// Progressive path tracing of the whole frame into an accumulation image
/// that replaces the HDR target before the composite. Owns the accumulation
/// (render size, GENERAL) and its sampler, the trace pipeline (its set 0,
/// then the ray-tracing scene's geometry, bindless and material sets), the
/// environment CDF, the denoiser and the light tables. The light and
/// emissive-triangle buffers and the set that names them come once per frame
/// in flight, so a frame's upload never reaches the buffers a submitted,
/// unfinished frame is still tracing with. The light tables belong to the
/// console commands: they outlive Destroy.
class PathTracer {
public:
    static constexpr std::uint32_t kFramesInFlight = 2;
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;

    PathTracer();
    ~PathTracer();
    PathTracer(const PathTracer&) = delete;
    PathTracer& operator=(const PathTracer&) = delete;

    /// Sampler and accumulation image at `extent` (kept sized even when the
    /// rest is skipped; restarts `accumulatedFrames`), then the environment
    /// CDF, pipeline, binding table, light buffers and sets; logs "Path
    /// tracer ready (...)", then makes the denoiser. False when any step
    /// fails (logged as the step says).
    bool Create(const FramePassSetup& setup, const PathTracerScene& scene, VkExtent2D extent,
                std::uint32_t& accumulatedFrames);
    /// (Re)creates the accumulation image at the render size, cleared and in
    /// GENERAL; restarts the accumulation (`accumulatedFrames` to 0). Nothing
    /// before Create has made the sampler; false without a size.
    bool Resize(vulkan::VulkanDevice& device, VkExtent2D extent, const PathTracerViews& views,
                std::uint32_t& accumulatedFrames);
    /// EndFrame's "PathTrace" step: traces this frame's samples and copies the
    /// average over the HDR target, when ready, r.pt is on and a TLAS with
    /// instances and the HDR target exist. Restarts the average when the
    /// camera moved and counts the frame in settings.ptAccumulatedFrames.
    void Trace(const FramePassContext& frame, const PathTracerFrameInputs& inputs, RendererSettings& settings);
    /// Whether r.primary.mode may turn path tracing on: a ready path tracer,
    /// a TLAS, acceleration structures and ray-tracing pipelines.
    [[nodiscard]] bool Available(const vulkan::DeviceCaps& caps, VkAccelerationStructureKHR tlas) const;
    /// What Available asks besides a ready path tracer.
    [[nodiscard]] static bool CanTrace(const vulkan::DeviceCaps& caps, VkAccelerationStructureKHR tlas);
    /// Releases everything the path tracer, its environment CDF and its
    /// denoiser made and returns to the initial state; the sets return with
    /// their pool, the light tables stay.
    void Destroy(VkDevice device);

    /// A new frame has not copied its trace yet.
    void BeginFrame() { m_copiedThisFrame = false; }
    /// Set by a frame whose trace was copied into the HDR target: the
    /// composite then shows the HDR target whatever TAA and the upscaler did.
    [[nodiscard]] bool CopiedThisFrame() const { return m_copiedThisFrame; }

    [[nodiscard]] bool Ready() const { return m_ready; }
    [[nodiscard]] VkSampler Sampler() const { return m_sampler; }
    [[nodiscard]] const OwnedImage& Accumulation() const { return m_accumulation; }
    [[nodiscard]] std::uint32_t Width() const { return m_width; }
    [[nodiscard]] std::uint32_t Height() const { return m_height; }
    /// Trace dispatches recorded by the last traced frame.
    [[nodiscard]] std::uint32_t LastDispatchCount() const { return m_lastDispatchCount; }
    /// The point and area lights the console commands edit.
    [[nodiscard]] PTLightTables& Lights() { return m_lights; }
    [[nodiscard]] const PTLightTables& Lights() const { return m_lights; }
    [[nodiscard]] const PTDenoiser& Denoiser() const { return m_denoiser; }

private:
    /// The accumulation image at `extent`, cleared, in GENERAL, the sets
    /// rewritten and the denoiser's pings remade with it.
    bool CreateAccumulation(vulkan::VulkanDevice& device, VkExtent2D extent, const PathTracerViews& views,
                            std::uint32_t& accumulatedFrames);
    /// Writes the six bindings of every per-frame set once all they name exist.
    void WriteDescriptors(VkDevice device, const PathTracerViews& views) const;
    /// The denoiser's sets name the accumulation and the normal G-buffer.
    [[nodiscard]] PTDenoiseViews DenoiseViews(const PathTracerViews& views) const;
    /// Copies the average, or the denoiser's result, over the HDR target and
    /// returns both images to the layouts their next readers expect.
    void RecordCopyToHdr(VkCommandBuffer cmd, VkImage source, VkPipelineStageFlags sourceStage,
                         const PathTracerFrameInputs& inputs) const;

    bool m_ready = false;
    VkSampler m_sampler = VK_NULL_HANDLE;  // linear, nearest mip, clamp to edge
    OwnedImage m_accumulation;             // render size, GENERAL
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;
    VkPipelineLayout m_pipelineLayout = VK_NULL_HANDLE;
    RTEffectPipeline m_pipeline;  // four groups: ray generation, two misses, one hit group
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> m_lightBuffers;     // 912 bytes each
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> m_emissiveBuffers;  // 20496 bytes each
    std::array<VkDescriptorSet, kFramesInFlight> m_sets{};                                 // return with their pool
    glm::mat4 m_cachedViewProj{1.0f};  // the last traced camera, for change detection
    PTLightTables m_lights;
    PTEnvironmentCDF m_envCdf;
    PTDenoiser m_denoiser;
    bool m_copiedThisFrame = false;
    std::uint32_t m_lastDispatchCount = 0;
};

}  // namespace kavo::rhi
