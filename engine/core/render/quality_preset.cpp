/*
 * Maps a quality tier to its display name and to a full set of renderer switches, through two
 * independent functions that keep no state.
 */
#include "engine/core/render/quality_preset.h"

namespace kavo::core {

const char* QualityPresetName(QualityPreset preset) {
    switch (preset) {
        case QualityPreset::Low:
            return "Low";
        case QualityPreset::Medium:
            return "Medium";
        case QualityPreset::High:
            return "High";
    }
    return "?";
}

QualitySettings MakeQualitySettings(QualityPreset preset) {
    // Starts from the member defaults, so a field no case writes keeps its default: shadowCascades
    // stays 4 in every tier, and bloom stays on for Medium and High.
    QualitySettings s;
    switch (preset) {
        case QualityPreset::Low:
            s.bloom = false;
            s.liteSceneShader = true;
            s.shadowMapSize = 512;
            s.renderScale = 0.5f;
            break;
        case QualityPreset::Medium:
            s.aerial = true;
            s.shadowMapSize = 1024;
            s.renderScale = 0.67f;
            break;
        case QualityPreset::High:
            s.godrays = true;
            s.taa = true;
            s.aerial = true;
            s.postFx = true;
            s.shadowMapSize = 2048;
            s.renderScale = 1.0f;
            break;
    }
    return s;
}

}  // namespace kavo::core
