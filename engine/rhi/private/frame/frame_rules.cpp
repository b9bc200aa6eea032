/*
 * Turns display size, settings and camera state into the numbers and yes/no answers a frame is
 * built from. The functions keep no state and touch no Vulkan object, so their results depend on
 * the arguments alone. ComputeRenderExtent yields the scene size that ComputeBloomMipExtents
 * halves and quarters. ChooseCompositeSource builds on UpscalePassWanted, and FillCompositePC gets
 * its sun fields from ComputeSunScreenPosition. Upscaling counts as real only below a scale of
 * 0.999, a limit that several functions repeat and that has to stay the same in each.
 */
#include "engine/rhi/private/frame/frame_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "engine/core/console/console_args.h"

namespace kavo::rhi {

FrameExtent ComputeRenderExtent(std::uint32_t displayWidth, std::uint32_t displayHeight, float scale) {
    const auto axis = [scale](std::uint32_t display) {
        const float scaled = static_cast<float>(display) * scale;
        // A zero, negative or NaN product fails the test and becomes 0 before the cast, because
        // converting a negative float to unsigned is undefined. The next line lifts it to 1, so a
        // target never has an empty side. 1920 x 1080 at 0.67 gives 1286.4 x 723.6, hence 1286 x
        // 723.
        const auto truncated = scaled > 0.0f ? static_cast<std::uint32_t>(scaled) : 0u;
        return std::max<std::uint32_t>(1u, truncated);
    };
    return FrameExtent{axis(displayWidth), axis(displayHeight)};
}

BloomMipExtents ComputeBloomMipExtents(FrameExtent render) {
    // (n + 1) / 2 and (n + 3) / 4 are the ceilings without leaving integers;
    // 64-bit so the largest side cannot wrap.
    const auto ceilDiv = [](std::uint32_t n, std::uint64_t d) {
        // A side of 1081 gives (1081 + 1) / 2 = 541 and (1081 + 3) / 4 = 271; a side of 0 gives 0
        // and is raised to 1.
        return std::max<std::uint32_t>(1u, static_cast<std::uint32_t>((std::uint64_t{n} + d - 1) / d));
    };
    return BloomMipExtents{{ceilDiv(render.width, 2), ceilDiv(render.height, 2)},
                           {ceilDiv(render.width, 4), ceilDiv(render.height, 4)}};
}

bool UpscalePassWanted(bool upscaleOn, bool upscalePipeline, float renderScale) {
    return upscaleOn && upscalePipeline && renderScale < 0.999f;
}

std::uint32_t RoundShadowMapResolution(std::uint32_t size) {
    std::uint32_t value = 256;
    // The second test caps the result and also keeps the doubling from overflowing on huge
    // requests. 1000 stops at 1024, 5000 at 4096, and 0 never enters the loop and stays 256.
    while (value < size && value < 4096) {
        value *= 2;
    }
    return value;
}

double TimestampDeltaMs(std::uint64_t begin, std::uint64_t end, double periodNs) {
    // The subtraction is unsigned, so a reversed pair would wrap to an enormous time.
    if (end < begin) {
        return 0.0;
    }
    return static_cast<double>(end - begin) * periodNs * 1e-6;
}

std::optional<std::int32_t> ParseProfileAutoFrames(const char* firstArgument) {
    if (firstArgument == nullptr) {
        return 60;
    }
    // Read at 64 bits and clamp before narrowing, so huge numbers cannot wrap
    // negative.
    const std::optional<std::int64_t> value = core::ParseIntArgument(firstArgument);
    if (!value) {
        return std::nullopt;
    }
    if (*value <= 0) {
        return 1;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(*value, 0x7FFFFFFF));
}

CompositeSource ChooseCompositeSource(bool upscaleOn, bool upscalePipeline, float renderScale, bool taaOn,
                                      bool taaPipeline) {
    // The upscaler is asked first and so wins over TAA: with both on and both pipelines made, a
    // scale of 0.5 shows Upscale and a scale of 1.0 shows Taa.
    if (UpscalePassWanted(upscaleOn, upscalePipeline, renderScale)) {
        return CompositeSource::Upscale;
    }
    if (taaOn && taaPipeline) {
        return CompositeSource::Taa;
    }
    return CompositeSource::Hdr;
}

SunScreenPosition ComputeSunScreenPosition(const glm::vec3& sunDirection, const glm::vec3& cameraPosition,
                                           const glm::mat4& viewProjection) {
    SunScreenPosition result;
    const float length = glm::length(sunDirection);
    // Written as a negated comparison so that a NaN length is caught along with zero, before the
    // division below.
    if (!(length > 0.0f)) {
        return result;  // no direction: no sun on screen
    }
    const glm::vec3 d = sunDirection / length;
    const glm::vec3 p = cameraPosition + d * 100000.0f;
    const glm::vec4 clip = viewProjection * glm::vec4(p, 1.0f);
    // A w at or near zero, or negative, means the point is not in front of a perspective camera;
    // dividing by it would blow up or mirror the position. The result keeps its centred default
    // and onScreen 0.
    if (clip.w <= 0.0001f) {
        return result;
    }
    // Maps -1..1 to 0..1: an x/w of 0.5 lands at 0.75. The position is stored even when it falls
    // outside the screen, so onScreen has to be checked with it.
    const glm::vec2 s = glm::vec2(clip.x, clip.y) / clip.w * 0.5f + 0.5f;
    result.position = s;
    const bool inside = s.x >= 0.0f && s.x <= 1.0f && s.y >= 0.0f && s.y <= 1.0f;
    result.onScreen = (d.y > 0.0f && inside) ? 1.0f : 0.0f;
    return result;
}

// Fields not assigned here, such as the near and far planes, the SSAO radius and the focus
// distances, keep the defaults of CompositePC. A new setting reaches the shader only once it is
// copied here.
CompositePC FillCompositePC(const RendererSettings& settings, const CompositeInputs& inputs) {
    const auto flag = [](bool on) { return on ? 1.0f : 0.0f; };
    CompositePC pc;
    pc.ssaoEnabled = flag(inputs.effects.ssao);
    pc.ssrEnabled = flag(settings.ssr && !inputs.reflectionsTraced);
    pc.ssrMaxDistance = settings.ssrDistance;
    pc.fogEnabled = flag(settings.fog);
    pc.fogDensity = settings.fogDensity;
    pc.fogHeightFalloff = settings.fogHeight;
    pc.fogGodRayIntensity = settings.fogGodrays;
    pc.dofEnabled = flag(inputs.effects.depthOfField);
    pc.motionBlurEnabled = flag(inputs.effects.motionBlur);
    pc.chromaticAberrationEnabled = flag(inputs.effects.chromaticAberration);
    pc.contactShadowsEnabled = flag(inputs.effects.contactShadows);
    pc.colorSaturation = settings.gradeSaturation;
    pc.colorContrast = settings.gradeContrast;
    pc.bloomEnabled = 0.0f;
    pc.bloomIntensity = settings.bloomIntensity;
    pc.bloomThreshold = settings.bloomThreshold;
    pc.bloomRadius = settings.bloomRadius;
    pc.tonemapMode = static_cast<float>(settings.tonemap);
    pc.vignetteIntensity = settings.vignette;
    pc.ditherStrength = settings.dither;
    pc.exposureStops = settings.exposure;
    pc.fxaaEnabled = flag(settings.fxaa);
    pc.lensFlareIntensity = settings.lensFlare;
    const SunScreenPosition sun =
        ComputeSunScreenPosition(inputs.sunDirection, inputs.cameraPosition, inputs.viewProjection);
    pc.sunScreenPos = sun.position;
    pc.sunOnScreen = sun.onScreen;
    pc.auroraSDFVizMesh = static_cast<float>(settings.auroraSdfViz);
    pc.aerialEnabled = flag(settings.aerial);
    pc.aerialMaxDistance = settings.aerialMaxDistance;
    pc.vsmDebugEnabled = flag(settings.vsmDebug);
    // The composite learns of a reduced scale only when compositeEasu is set; otherwise it is told
    // 1.0, whatever the scene was rendered at.
    pc.renderScale = settings.compositeEasu ? settings.renderScale : 1.0f;
    pc.rtAOVizEnabled = flag(inputs.rtAoCreated && settings.rtAoViz);
    pc.preRotation = static_cast<float>(inputs.preRotation);
    pc.auroraCameraPos = glm::vec4(inputs.cameraPosition, 0.0f);
    pc.auroraInvViewProj = glm::inverse(inputs.viewProjection);
    return pc;
}

bool MotionVectorPassWanted(bool taaOn, bool upscaleOn, float renderScale) {
    // Looks at the switches only, not at whether the TAA or upscale pipeline exists, unlike
    // ChooseCompositeSource.
    return taaOn || (upscaleOn && renderScale < 0.999f);
}

bool FullScreenDebugViewShown(const RendererSettings& settings, bool rtAoReady) {
    // The composite's own tests: any view number above 5.5, else the AO view.
    return settings.auroraSdfViz >= 6 || (rtAoReady && settings.rtAoViz);
}

}  // namespace kavo::rhi
