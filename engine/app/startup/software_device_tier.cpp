/*
 * Turns a set of quality settings into one line of text: what is kept, what is switched off and
 * how to undo it.
 */
#include "engine/app/startup/software_device_tier.h"

#include <fmt/format.h>

#include <vector>

namespace kavo::app {

std::string DescribeSoftwareDeviceTier(const core::QualitySettings& quality) {
    std::string kept = fmt::format("render scale {:.2f}", quality.renderScale);
    // The margin below 1 keeps a scale that is full size but for rounding from being reported as
    // reduced.
    if (quality.renderScale < 0.999f) {
        kept += " without the upscaler";
    }
    kept += fmt::format(", {} px shadows", quality.shadowMapSize);
    if (quality.liteSceneShader) {
        kept += ", the lite scene shader";
    }
    std::vector<const char*> off;
    if (!quality.aurora) {
        off.push_back("Aurora GI");
    }
    if (!quality.bloom) {
        off.push_back("bloom");
    }
    if (!quality.taa) {
        off.push_back("TAA");
    }
    if (!quality.ssr) {
        off.push_back("SSR");
    }
    if (!quality.godrays) {
        off.push_back("god rays");
    }
    if (!quality.aerial) {
        off.push_back("aerial perspective");
    }
    if (!quality.postFx) {
        off.push_back("the post effects (SSAO among them)");
    }
    std::string offText;
    for (std::size_t i = 0; i < off.size(); ++i) {
        // The last name is joined with "and", the earlier ones with commas: "bloom, TAA and SSR",
        // or "bloom and TAA" for two.
        offText += i == 0 ? "" : (i + 1 == off.size() ? " and " : ", ");
        offText += off[i];
    }
    // The tier name comes from the constant, not from quality, so the caller must pass that tier's
    // settings.
    return fmt::format(
        "starts at the {} mobile render tier ({}{}{}); --mobile-tier=off keeps the desktop settings, and an r.* "
        "command switches its own effect back (SSAO and the shadow size have none)",
        core::QualityPresetName(kSoftwareDeviceTier), kept, offText.empty() ? "" : "; off: ", offText);
}

}  // namespace kavo::app
