#pragma once

#include <cstdint>

namespace kavo::core {

/// Mobile render-quality tier.
enum class QualityPreset : std::uint8_t {
    Low = 0,
    Medium = 1,
    High = 2,
};

/// What a quality preset switches on the renderer.
struct QualitySettings {
    bool aurora = false;   // global illumination
    bool godrays = false;  // fog god rays
    bool ssr = false;      // screen-space reflections
    bool bloom = true;
    bool taa = false;              // temporal anti-aliasing
    bool aerial = false;           // aerial perspective
    bool postFx = false;           // lens flare, dithering and the other post effects
    bool liteSceneShader = false;  // simplified scene shader in place of the full one
    bool gpuCulling = false;
    std::uint32_t shadowMapSize = 1024;  // pixels
    std::uint32_t shadowCascades = 4;
    float renderScale = 1.0f;  // fraction of the display resolution rendered

    bool operator==(const QualitySettings&) const = default;
};

/// "Low", "Medium", "High"; "?" for any other value.
[[nodiscard]] const char* QualityPresetName(QualityPreset preset);

/// The settings of a preset; a value outside the enumeration gives the
/// defaults of QualitySettings.
[[nodiscard]] QualitySettings MakeQualitySettings(QualityPreset preset);

}  // namespace kavo::core
