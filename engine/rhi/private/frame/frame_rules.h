#pragma once

#include <cstdint>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {

/// Width and height of a frame target, pixels.
struct FrameExtent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// The scene's render size: per axis max(1, trunc(display x scale)), the
/// product taken in single precision.
[[nodiscard]] FrameExtent ComputeRenderExtent(std::uint32_t displayWidth, std::uint32_t displayHeight, float scale);

/// The two bloom levels of a render size: per axis max(1, ceil(n / 2)) and
/// max(1, ceil(n / 4)), in integer arithmetic.
struct BloomMipExtents {
    FrameExtent mip0;
    FrameExtent mip1;
};
[[nodiscard]] BloomMipExtents ComputeBloomMipExtents(FrameExtent render);

/// Whether the temporal upscaler runs: on, its pipeline made, and the scene
/// rendered below 0.999 of the display size.
[[nodiscard]] bool UpscalePassWanted(bool upscaleOn, bool upscalePipeline, float renderScale);

/// The stored shadow-map size for a request: the smallest power of two that
/// is at least size, within [256, 4096].
[[nodiscard]] std::uint32_t RoundShadowMapResolution(std::uint32_t size);

/// Milliseconds between two timestamps; 0 when the pair runs backwards.
[[nodiscard]] double TimestampDeltaMs(std::uint64_t begin, std::uint64_t end, double periodNs);

/// The r.profilegpu.auto countdown for its first argument (none: 60; 0 or
/// less: 1; above the 32-bit range: its largest value); nothing when the
/// argument is no whole base-10 number.
[[nodiscard]] std::optional<std::int32_t> ParseProfileAutoFrames(const char* firstArgument);

/// Which image the composite shows.
enum class CompositeSource : std::uint8_t {
    Hdr = 0,
    Taa = 1,
    Upscale = 2,
};

/// Upscale when it is on, its pipeline exists and the scale is below 0.999;
/// else TAA when it is on and its pipeline exists; else the HDR target.
[[nodiscard]] CompositeSource ChooseCompositeSource(bool upscaleOn, bool upscalePipeline, float renderScale, bool taaOn,
                                                    bool taaPipeline);

/// Whether the motion-vector pass runs: TAA on, or the upscaler on below a
/// render scale of 0.999.
[[nodiscard]] bool MotionVectorPassWanted(bool taaOn, bool upscaleOn, float renderScale);

/// Where the sun lands on screen for the lens flare and god rays.
struct SunScreenPosition {
    glm::vec2 position{0.5f, 0.5f};  // uv
    float onScreen = 0.0f;           // 1 when above the horizon and inside [0, 1]^2
};

/// Projects a point 100000 units towards the sun from the camera.
[[nodiscard]] SunScreenPosition ComputeSunScreenPosition(const glm::vec3& sunDirection, const glm::vec3& cameraPosition,
                                                         const glm::mat4& viewProjection);

/// The composite's push-constant block, byte for byte as the shader reads it.
/// Flags are floats 1.0 or 0.0.
struct CompositePC {
    float ssaoRadius = 0.5f;
    float ssaoBias = 0.025f;
    float ssaoIntensity = 0.8f;
    float nearPlane = 0.1f;
    float farPlane = 500.0f;
    float ssaoEnabled = 0.0f;
    float ssrEnabled = 0.0f;
    float ssrMaxDistance = 0.0f;
    float fogEnabled = 0.0f;
    float fogDensity = 0.0f;
    float fogHeightFalloff = 0.0f;
    float fogGodRayIntensity = 0.0f;
    float dofEnabled = 0.0f;
    float dofFocusDistance = 10.0f;
    float dofFocusRange = 5.0f;
    float dofBokehRadius = 4.0f;
    float motionBlurEnabled = 0.0f;
    float motionBlurIntensity = 1.0f;
    float chromaticAberrationEnabled = 0.0f;
    float chromaticAberrationIntensity = 0.005f;
    float contactShadowsEnabled = 0.0f;
    float contactShadowLength = 0.1f;
    float colorSaturation = 1.0f;
    float colorContrast = 1.0f;
    float bloomEnabled = 0.0f;  // carried, never read: bloom is added to the HDR target itself
    float bloomIntensity = 0.0f;
    float bloomThreshold = 0.0f;
    float bloomRadius = 0.0f;
    float tonemapMode = 0.0f;
    float vignetteIntensity = 0.0f;
    float ditherStrength = 0.0f;
    float exposureStops = 0.0f;
    float fxaaEnabled = 0.0f;
    float lensFlareIntensity = 0.0f;
    glm::vec2 sunScreenPos{0.5f, 0.5f};
    float sunOnScreen = 0.0f;
    float auroraSDFVizMesh = 0.0f;
    float aerialEnabled = 0.0f;
    float aerialMaxDistance = 0.0f;
    float vsmDebugEnabled = 0.0f;
    float renderScale = 1.0f;
    float rtAOVizEnabled = 0.0f;
    float preRotation = 0.0f;  // quarter turns of the surface transform
    glm::vec4 auroraCameraPos{0.0f};
    glm::mat4 auroraInvViewProj{1.0f};
};
static_assert(sizeof(CompositePC) == 256);

/// Renderer-core switches of the composite's screen-space effects that no
/// console command sets.
struct CompositeEffectFlags {
    bool ssao = true;
    bool depthOfField = false;
    bool motionBlur = false;
    bool chromaticAberration = false;
    bool contactShadows = false;
};

/// Everything the composite block is filled from besides the settings.
struct CompositeInputs {
    CompositeEffectFlags effects;
    bool rtAoCreated = false;
    /// The frame's reflections are traced already (a path-traced frame, or
    /// ray-traced reflections in the scene's environment light): the
    /// screen-space ones would count them twice.
    bool reflectionsTraced = false;
    std::uint32_t preRotation = 0;
    glm::vec3 sunDirection{0.3f, 1.0f, 0.5f};
    glm::vec3 cameraPosition{0.0f};
    glm::mat4 viewProjection{1.0f};
};

/// The block for one frame.
[[nodiscard]] CompositePC FillCompositePC(const RendererSettings& settings, const CompositeInputs& inputs);

/// Whether the composite shows a full-screen debug view instead of the
/// picture: a distance-field or probe view (r.aurora.sdf.viz 6..10) or the
/// raw ray-traced AO (r.rt.ao.viz, once the AO effect is ready).
[[nodiscard]] bool FullScreenDebugViewShown(const RendererSettings& settings, bool rtAoReady);

}  // namespace kavo::rhi
