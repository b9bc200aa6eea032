#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/raytracing/rt_effect_inputs.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/rt_gi_effect.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// The diffuse GI's ray stages around `rayGeneration`. Misses: 0 the GI
/// ray's (sky, w 0), 1 the shadow ray's, 2 the bounce's sky. Hit groups: 0
/// the GI hit, 1 the bounce's shared hit. The probe volume traces its probe
/// rays with them, so they are shaded as the per-pixel ones are.
[[nodiscard]] RTEffectShaders DiffuseGIRayShaders(
    const std::function<std::span<const std::uint32_t>(std::string_view)>& shaderCode, std::string_view rayGeneration);

/// The switches that pick what sky-set binding 7 names: r.rt.gi.denoise and
/// r.ddgi (the probe volume samples into the GI image itself).
struct RtGICompositeSwitches {
    bool denoiseOn = true;
    bool ddgiOn = false;
};

/// Ray-traced diffuse global illumination and its a-trous denoiser: one
/// cosine-weighted ray per pixel per frame from the visible surface, shaded
/// at the hit by the GI closest-hit shader (sun, environment specular and one
/// more bounce through the shared closest-hit shader), blended into an
/// RGBA16F image and filtered by three a-trous passes into a ping-pong image.
/// The scene reads one of the two at sky-set binding 7 while the scene
/// uniforms' rtGI flag is set. Without ray tracing the image still exists,
/// cleared to 0, and stays bound, so the scene reads no indirect light from
/// it. The probe volume traces with this effect's layouts and GI shaders and
/// samples into its image.
class RtDiffuseGI {
public:
    /// Called once the image exists and the effect's sets name it: the probe
    /// volume samples into it.
    using ImageMade = std::function<void()>;

    /// Sampler and image, cleared to 0 and bound: all that exists of the
    /// effect until it is made (and all that exists without ray tracing).
    bool CreateStandIn(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared,
                       const RtGICompositeSwitches& switches, const ImageMade& imageMade);
    /// The stand-in made anew, then set 0's layout, the pipeline on
    /// reflections' closest-hit and material sets, the binding table and
    /// set; logs "RT GI ready (...)"; then the denoiser. True once RT GI is
    /// ready.
    bool Create(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared,
                const RtMaterialLayouts& layouts, const RtGICompositeSwitches& switches, const ImageMade& imageMade);
    /// (Re)creates the GI image at the render size, cleared to 0, and binds
    /// it: its own set, the denoiser's first set and sky-set binding 7 (or
    /// the denoised image there). False without a size.
    bool CreateImage(vulkan::VulkanDevice& device, VkExtent2D renderSize, const RtSceneViews& views,
                     const RtSharedSets& shared, const RtGICompositeSwitches& switches, const ImageMade& imageMade);
    /// (Re)creates the ping-pong images at the render size, cleared to 0 in
    /// the general layout; rewrites the denoise sets and binding 7.
    bool CreateDenoiseImages(vulkan::VulkanDevice& device, VkExtent2D renderSize, const RtSceneViews& views,
                             const RtSharedSets& shared, const RtGICompositeSwitches& switches);
    /// Sky-set binding 7: the denoised image while the denoiser is ready,
    /// r.rt.gi.denoise is on and r.ddgi is off; else the GI image.
    void WriteCompositeBinding(VkDevice device, const RtSharedSets& shared, const RtGICompositeSwitches& switches);
    /// This frame's GI ray per pixel and the denoise passes (EndFrame, zone
    /// "RT-GI", unless the probe volume replaces it).
    void Trace(const RtTraceFrame& frame, const RtMaterialFrame& material, float maxDistance, bool enabled,
               bool denoiseOn);
    /// The denoiser's images, pipeline, set layout and shader (shutdown,
    /// before the GI itself, whose image it reads).
    void DestroyDenoiser(VkDevice device);
    void Destroy(VkDevice device, std::uint32_t& skySetEffectBindings);
    /// Clears the GI image and the ping-pong images to 0 (ResetTemporalHistory)
    /// after waiting for the frames in flight, which may still trace, filter
    /// or sample them.
    void ClearImages(vulkan::VulkanDevice& device);
    /// The frame counter that seeds the rays starts over with the histories.
    void RestartAccumulation() { m_effect.frameCounter = 0; }

    [[nodiscard]] const RTGIEffect& Effect() const { return m_effect; }
    [[nodiscard]] RTGIEffect& Effect() { return m_effect; }

private:
    /// Writes set 0's five bindings once everything they name exists.
    void WriteDescriptors(VkDevice device, const RtSceneViews& views);
    /// The denoiser's shader, set layout, pipeline, images and three sets;
    /// logs "RT GI denoiser ready (3 a-trous passes)".
    bool CreateDenoiser(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared,
                        const RtGICompositeSwitches& switches);
    void WriteDenoiseSets(VkDevice device, const RtSceneViews& views);
    /// The three a-trous passes over the GI image, which is in the general
    /// layout; nothing unless the denoiser is ready and r.rt.gi.denoise is on.
    void RecordDenoise(VkCommandBuffer commands, bool denoiseOn) const;

    RTGIEffect m_effect;
};

}  // namespace kavo::rhi
