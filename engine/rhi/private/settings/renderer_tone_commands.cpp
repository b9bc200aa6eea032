// The commands that tune how the final image looks: exposure, tone curve,
// grading, vignette, dither, lens flare and the ambient terms of the scene
// shading. Each only stores its setting; the composite and the scene
// constants read it when the next frame is recorded.

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/private/settings/tone_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

constexpr std::string_view kTonemapUsage = "usage: r.tonemap aces|reinhard|agx|pbrneutral|linear";
constexpr std::string_view kAmbientMeshUsage = "usage: r.ambient.mesh <v> | <r> <g> <b> [intensity]";

/// The curve's name; values between the curves fall to the nearer one below
/// the next half step, anything past the last one is linear.
std::string_view TonemapName(float value) {
    if (value < 0.5f) {
        return "aces";
    }
    if (value < 1.5f) {
        return "reinhard";
    }
    if (value < 2.5f) {
        return "agx";
    }
    if (value < 3.5f) {
        return "pbrneutral";
    }
    return "linear";
}

/// The stored curve for a word, or -1. Exact and case-sensitive, so a
/// config line with a typo is refused rather than read as another curve.
int TonemapFromWord(const std::string& word) {
    struct Entry {
        std::string_view word;
        int value;
    };
    static constexpr std::array<Entry, 11> kWords{{{"aces", 0},
                                                   {"0", 0},
                                                   {"reinhard", 1},
                                                   {"1", 1},
                                                   {"agx", 2},
                                                   {"2", 2},
                                                   {"pbrneutral", 3},
                                                   {"pbr-neutral", 3},
                                                   {"3", 3},
                                                   {"linear", 4},
                                                   {"4", 4}}};
    for (const Entry& entry : kWords) {
        if (entry.word == word) {
            return entry.value;
        }
    }
    return -1;
}

std::string TonemapReply(const Renderer& r) {
    return fmt::format("r.tonemap = {}", TonemapName(static_cast<float>(r.settings.tonemap)));
}

std::string AmbientMeshReply(const Renderer& r) {
    const glm::vec4& a = r.settings.ambientMesh;
    return fmt::format("r.ambient.mesh = {:f} {:f} {:f} (x{:f})", static_cast<double>(a.x), static_cast<double>(a.y),
                       static_cast<double>(a.z), static_cast<double>(a.w));
}

/// The one-value grey floor, or r g b [intensity]; every word used must
/// parse before anything is stored. Each value is clamped to at least 0, so
/// the word "nan" stores 0.
std::string SetAmbientMesh(Renderer& r, const ConsoleArgs& args) {
    if (args.empty()) {
        return AmbientMeshReply(r);
    }
    if (args.size() == 2) {
        return std::string(kAmbientMeshUsage);
    }
    if (args.size() == 1) {
        float v = 0.0f;
        if (!ParseFloatWordOrNaN(args[0], v)) {
            return std::string(kAmbientMeshUsage);
        }
        v = ClampSetting(v, 0.0f, kNoUpperBound);
        r.settings.ambientMesh = glm::vec4(v, v, v, v > 0.0f ? 1.0f : 0.0f);
        return AmbientMeshReply(r);
    }
    glm::vec4 parsed{0.0f, 0.0f, 0.0f, 1.0f};
    const std::size_t used = args.size() >= 4 ? 4 : 3;
    for (std::size_t i = 0; i < used; ++i) {
        float value = 0.0f;
        if (!ParseFloatWordOrNaN(args[i], value)) {
            return std::string(kAmbientMeshUsage);
        }
        parsed[static_cast<glm::length_t>(i)] = ClampSetting(value, 0.0f, kNoUpperBound);
    }
    r.settings.ambientMesh = parsed;
    return AmbientMeshReply(r);
}

}  // namespace

std::vector<Renderer::Command> MakeToneCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;
    commands.push_back(FloatSetting("r.lensflare", "Anamorphic lens-flare streak strength (0 = off, ~0.45 default).",
                                    &S::lensFlare, 0.0f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    // Unclamped, as typed: exposure is in stops, so any sign is meaningful.
    // Only finite numbers reach it: there is no clamp to tame a NaN.
    commands.push_back({"r.exposure", "HDR exposure in log2 stops (0 = 1x, +1 = 2x brighter, -1 = 0.5x).",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            if (!args.empty()) {
                                float parsed = 0.0f;
                                if (!ParseFloatWord(args[0], parsed)) {
                                    return UsageReply("r.exposure", "<stops>");
                                }
                                r.settings.exposure = parsed;
                            }
                            return Reply("r.exposure", r.settings.exposure);
                        }});
    commands.push_back(FloatSetting("r.ibl.specular",
                                    "Scale the procedural ambient specular IBL (sky reflection). 1 = default; lower "
                                    "(~0.1-0.3) for a matte, stylized look that won't blow flat surfaces white.",
                                    &S::iblSpecular, 0.0f, kNoUpperBound, "<scale>", NaNWord::StoresLowerBound));
    commands.push_back(FloatSetting("r.ibl.diffuse",
                                    "Scale the procedural ambient diffuse irradiance (sky SH). 1 = default; lower for "
                                    "less flat sky-fill so the sun + albedo carry the look.",
                                    &S::iblDiffuse, 0.0f, kNoUpperBound, "<scale>", NaNWord::StoresLowerBound));
    commands.push_back(
        {"r.ambient.mesh",
         "Flat ambient FLOOR for the standard mesh path (albedo * rgb * intensity, like the terrain shader). Fills "
         "shadowed/indirect surfaces so they don't crush to black when the sky SH fill is turned down. Off by "
         "default. Usage: r.ambient.mesh <v> | <r> <g> <b> [intensity]. 0 = off.",
         SetAmbientMesh});
    commands.push_back(FloatSetting("r.grade.saturation",
                                    "Post-tonemap colour saturation. 1 = neutral; >1 punches up a vivid, stylized "
                                    "look; <1 mutes toward grayscale.",
                                    &S::gradeSaturation, 0.0f, kNoUpperBound, "<scale>", NaNWord::StoresLowerBound));
    commands.push_back(FloatSetting("r.grade.contrast",
                                    "Post-tonemap colour contrast about 0.5. 1 = neutral; >1 deepens shadows + "
                                    "brightens highlights for a punchier image; <1 flattens.",
                                    &S::gradeContrast, 0.0f, kNoUpperBound, "<scale>", NaNWord::StoresLowerBound));
    commands.push_back(FloatSetting("r.vignette",
                                    "Vignette intensity (0 = off, ~0.4 default, 1.0 strong). Applied pre-tonemap.",
                                    &S::vignette, 0.0f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    commands.push_back(FloatSetting("r.dither",
                                    "Output-space (post-gamma) dither strength (0 = off, ~1/255 = just enough). "
                                    "Breaks 8-bit banding.",
                                    &S::dither, 0.0f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    commands.push_back({"r.tonemap", "Tonemap curve: aces|reinhard|agx|pbrneutral|linear (or 0-4). Default aces.",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            if (!args.empty()) {
                                const int value = TonemapFromWord(args[0]);
                                if (value < 0) {
                                    return std::string(kTonemapUsage);
                                }
                                r.settings.tonemap = static_cast<std::uint32_t>(value);
                            }
                            return TonemapReply(r);
                        }});
    return commands;
}

}  // namespace kavo::rhi
