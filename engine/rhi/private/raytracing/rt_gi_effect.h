#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/rt_gi_denoiser.h"

namespace kavo::rhi {

namespace vulkan {
struct DeviceCaps;
}

/// Ray-traced diffuse global illumination: one cosine-weighted ray per pixel
/// per frame from the visible surface, shaded at its hit by the GI
/// closest-hit shader (sun, environment specular and one further bounce),
/// blended into an RGBA16F image and optionally filtered by the a-trous
/// denoiser. The scene reads the image (or the denoiser's result) at
/// sky-set binding 7. The probe volume traces with the same layouts, image
/// and GI shaders.
struct RTGIEffect {
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
    static constexpr float kBlendWeight = 0.125f;  // new value's weight per frame
    /// Miss indices: 0 the GI miss (sky, w 0), 1 the shadow ray's, 2 the sky
    /// (for the bounce). Hit-group offsets: 0 the GI closest hit, 1 the
    /// shared closest hit (for the bounce).
    static constexpr std::uint32_t kMissCount = 3;
    static constexpr std::uint32_t kHitGroupCount = 2;
    /// The GI hit, its bounce's hit, and that hit's shadow ray.
    static constexpr std::uint32_t kMaxRecursionDepth = 3;

    VkSampler sampler = VK_NULL_HANDLE;  // linear, nearest mip, clamp to edge, LOD 0
    RTEffectImage image;                  // rgb indirect light, a 1 once written; shader-read-only between frames
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;  // set 0: reflections' five-binding shape
    VkDescriptorSet set = VK_NULL_HANDLE;               // returns with its pool
    /// Set 0, the closest-hit geometry, bindless, RT material and sky set
    /// layouts; 224 bytes of ray-generation and closest-hit push constants.
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    RTEffectPipeline pipeline;
    bool ready = false;
    std::uint32_t frameCounter = 0;  // traced GI frames; seeds the rays

    RTGIDenoiser denoiser;
};

/// Bytes of the GI binding table: ray generation, three misses, two hit groups.
[[nodiscard]] std::uint64_t RTGIBindingTableBytes(const vulkan::DeviceCaps& caps);

/// Which image sky-set binding 7 names.
enum class RTGICompositeSource : std::uint8_t {
    GIImage,   // the traced (raw) image, shader-read-only
    Denoised,  // the denoiser's image A, general layout
};

/// The denoised image while the denoiser is ready, r.rt.gi.denoise is on,
/// image A exists and the probe volume (r.ddgi) is not the source of GI;
/// else the raw GI image.
[[nodiscard]] RTGICompositeSource ChooseRTGICompositeSource(bool denoiserReady, bool denoiseOn, bool pingAExists,
                                                            bool ddgiOn);

/// Releases the image, sampler, pipeline, layouts and binding table (the set
/// goes with its pool) and returns the effect to its initial state. The
/// denoiser is released apart, before this.
void DestroyRTGIEffect(VkDevice device, RTGIEffect& effect);

}  // namespace kavo::rhi
