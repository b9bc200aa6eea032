#pragma once

#include <cstdint>
#include <functional>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/raytracing/rt_effect_inputs.h"
#include "engine/rhi/private/raytracing/rt_reflection_effect.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// Ray-traced reflections and refraction: one GGX-sampled reflection ray (or
/// one refracted ray) per pixel per frame, shaded at the hit by the shared
/// closest-hit shader and blended into an RGBA16F image that the scene reads
/// at sky-set binding 5. Without ray tracing the image still exists, cleared
/// to 0, so that binding stays valid. Owns the image, sampler, set 0, the
/// pipeline layout (which diffuse GI mirrors) and both pipelines; the
/// closest-hit geometry and RT material sets are the ray-tracing scene's.
class RtReflections {
public:
    /// Makes the closest-hit geometry set and the RT material sets when absent
    /// and fills in the layouts a material-evaluating pipeline layout takes;
    /// false when a set cannot be made.
    using PrepareMaterialInputs = std::function<bool(RtMaterialLayouts&)>;
    /// Called once the image exists and the effect's sets name it: the probe
    /// volume's glossy mode writes it.
    using ImageMade = std::function<void()>;

    /// Sampler and image, cleared to 0 and bound: all that exists of the
    /// effect until it is made (and all that exists without ray tracing).
    bool CreateStandIn(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared,
                       const ImageMade& imageMade);
    /// The stand-in made anew, then set 0's layout, the closest-hit geometry
    /// set, the RT material sets, the pipeline, binding table and set. True
    /// once ready; logs "RT reflections ready (...)".
    bool Create(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared,
                const PrepareMaterialInputs& prepareMaterialInputs, const ImageMade& imageMade);
    /// (Re)creates the reflection image at the render size, cleared to 0, and
    /// binds it: its own set and binding 5 of the sky set. False without a size.
    bool CreateImage(vulkan::VulkanDevice& device, VkExtent2D renderSize, const RtSceneViews& views,
                     const RtSharedSets& shared, const ImageMade& imageMade);
    /// The refraction pipeline and binding table on the reflection layout;
    /// needs ready reflections. Logs "RT refraction ready (...)".
    bool CreateRefraction(const RtEffectSetup& setup);
    /// This frame's reflection (or refraction) ray per pixel; EndFrame's zone
    /// "RT-Reflections" runs one of the two.
    void TraceReflections(const RtTraceFrame& frame, const RtMaterialFrame& material, float maxDistance, bool enabled);
    void TraceRefraction(const RtTraceFrame& frame, const RtMaterialFrame& material, float maxDistance, float ior,
                         bool enabled);
    /// Refraction's pipeline and binding table (shutdown, before reflections).
    void DestroyRefraction(VkDevice device);
    /// The reflection image, sampler, pipeline, layouts and binding table.
    void Destroy(VkDevice device, std::uint32_t& skySetEffectBindings);
    /// Clears the image to 0 (ResetTemporalHistory) after waiting for the
    /// frames in flight, which may still trace or sample it.
    void ClearImage(vulkan::VulkanDevice& device);
    /// The frame counters that seed the rays start over with the histories.
    void RestartAccumulation();

    [[nodiscard]] const RTReflectionEffect& Effect() const { return m_effect; }
    [[nodiscard]] RTReflectionEffect& Effect() { return m_effect; }

private:
    /// Writes set 0's five bindings once everything they name exists.
    void WriteDescriptors(VkDevice device, const RtSceneViews& views);
    /// One frame's reflection or refraction trace: the two differ in pipeline,
    /// toggle, frame counter and index of refraction (0 when reflecting).
    void Trace(const RtTraceFrame& frame, const RtMaterialFrame& material, const RTEffectPipeline& pipeline, bool ready,
               bool enabled, float maxDistance, float ior, std::uint32_t& frameCounter);

    RTReflectionEffect m_effect;
};

}  // namespace kavo::rhi
