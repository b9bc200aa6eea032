// The path tracer's material overrides, texture switches, thin-lens camera
// and fog. Every accepted argument restarts the accumulation, even one that
// leaves the value as it was, so "r.pt.fog 0.02" twice gives a fresh picture
// both times; a query or a word that does not convert changes nothing.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "engine/rhi/private/pathtracer/path_tracer_command_rules.h"
#include "engine/rhi/private/pathtracer/path_tracer_material_commands.h"
#include "engine/rhi/private/settings/command_parsing.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;
using S = RendererSettings;

// Upper limit for settings with no maximum: a clamp against infinity cuts nothing at the top, so
// one helper serves bounded and unbounded commands alike.
constexpr float kUnbounded = std::numeric_limits<float>::infinity();

/// A material override: "off" stores the per-entity sentinel -1, any number
/// (-1 included) is clamped into [low, high]. The word "nan" passes the
/// clamp as it came: the material pass reads it as negative, i.e. per entity.
Command MaterialOverride(std::string name, std::string help, float S::*field, float high, std::string synopsis) {
    // The name is copied, not moved, because the lambda below still has to capture it; the help
    // text is not used again and can be moved.
    Command command{name, std::move(help), nullptr};
    // Everything is captured by value, since the body runs long after this function and its
    // parameters are gone. The member pointer names the setting without tying the command to one
    // renderer; the object comes in as r on each call.
    command.body = [name, field, high, synopsis](Renderer& r, const ConsoleArgs& args) {
        if (!args.empty()) {
            // Starts at the per-entity sentinel, so the off word needs no branch of its own: it
            // skips the parse and the clamp and falls through to the store.
            float value = -1.0f;
            if (!IsOffWord(args[0])) {
                if (!ParseFloatWordOrNaN(args[0], value)) {
                    // Leaves before the store and the restart, so a mistyped word costs neither
                    // the old value nor the samples gathered so far.
                    return UsageReply(name, synopsis);
                }
                // The lower bound is 0, which keeps typed numbers apart from the negative
                // sentinel. With high = 1, an input of 1.5 stores 1 and 0.3 stays 0.3.
                value = std::clamp(value, 0.0f, high);
            }
            r.settings.*field = value;
            RestartAccumulation(r);
        }
        // Queries and accepted changes both end here. The reply reads the setting back rather than
        // echoing the word, so the user sees the value after clamping.
        return Reply(name, r.settings.*field);
    };
    return command;
}

/// A built-in texture switch: any non-zero integer stores 1. "off" is not a
/// number here and gets the usage text.
Command TextureSwitch(std::string name, std::string help, std::uint32_t S::*field) {
    Command command{name, std::move(help), nullptr};
    command.body = [name, field](Renderer& r, const ConsoleArgs& args) {
        if (!args.empty()) {
            // Parsed as a signed integer so that negative words convert too; the sign is lost in
            // the store below.
            std::int32_t value = 0;
            if (!ParseInt32Word(args[0], value)) {
                return UsageReply(name, "<0|1>");
            }
            // Folds the integer to exactly 0 or 1, so whatever reads the field meets no other
            // value from this command: 7 and -3 both store 1.
            r.settings.*field = value != 0 ? 1u : 0u;
            RestartAccumulation(r);
        }
        return ReplyUnsigned(name, r.settings.*field);
    };
    return command;
}

/// A camera or fog scalar: "off" (where allowed) stores `offValue`, a number
/// is clamped into [low, high]. Only finite numbers are read: these values
/// feed the ray generation directly and a NaN would blacken every pixel.
Command CameraScalar(std::string name, std::string help, float S::*field, float low, float high,
                     std::string synopsis, bool acceptsOff) {
    Command command{name, std::move(help), nullptr};
    command.body = [name, field, low, high, synopsis, acceptsOff](Renderer& r, const ConsoleArgs& args) {
        if (!args.empty()) {
            // Preloaded with the low limit, which is what the off word stores; there is no
            // separate off parameter. The commands below that accept off all pass low = 0, so off
            // and 0 have the same effect there.
            float value = low;
            // Where off is not accepted, the word goes on to the number parser like any other text
            // instead of silently storing the low limit.
            if (!(acceptsOff && IsOffWord(args[0]))) {
                if (!ParseFloatWord(args[0], value)) {
                    return UsageReply(name, synopsis);
                }
                // The off path skips this clamp and needs none, because low is already inside the
                // range.
                value = ClampSetting(value, low, high);
            }
            r.settings.*field = value;
            RestartAccumulation(r);
        }
        return Reply(name, r.settings.*field);
    };
    return command;
}

// Formats with six fixed decimals, so a vector of 1, 0 and 0.5 reads "name = (1.000000, 0.000000,
// 0.500000)".
std::string VectorReply(std::string_view name, const glm::vec3& v) {
    return fmt::format("{} = ({:.6f}, {:.6f}, {:.6f})", name, v.x, v.y, v.z);
}

/// Three floats, all converted before any is stored; words past the third are
/// ignored.
bool ParseThreeFloats(const ConsoleArgs& args, glm::vec3& out) {
    // The count is checked before any indexing, so the loop can read args[0] to args[2] without a
    // further test.
    if (args.size() < 3) {
        return false;
    }
    // Parsing goes into a local, so the caller's vector stays as it was on failure: "1 2 x" fails
    // at the third word although two numbers have already been converted.
    glm::vec3 v{0.0f};
    for (int i = 0; i < 3; ++i) {
        if (!ParseFloatWord(args[static_cast<std::size_t>(i)], v[i])) {
            return false;
        }
    }
    out = v;
    return true;
}

}  // namespace

// Builds the material and texture commands in the order they are listed. Each body owns its
// captured strings and gets the renderer as an argument, so the returned vector depends on nothing
// local to this function. A setting that fits one of the helpers above is a single call; the
// others spell out the same sequence of parse, store, restart and reply by hand.
std::vector<Command> MakePathTracerMaterialCommands() {
    std::vector<Command> commands;
    commands.push_back(MaterialOverride("r.pt.clearcoat", "Global clearcoat override [0..1], or -1/off for per-entity.",
                                        &S::ptClearcoat, 1.0f, "<0..1|off>"));
    // Thickness is in nanometres and has no upper limit, so 450 is stored as 450, while a clamp to
    // 1 as used for clearcoat would make the setting useless.
    commands.push_back(MaterialOverride("r.pt.thinfilm",
                                        "Global thin-film thickness override in nm, or -1/off for per-entity.",
                                        &S::ptThinFilm, kUnbounded, "<nm|off>"));
    commands.push_back(MaterialOverride("r.pt.aniso", "Global anisotropy override [0..1], or -1/off for per-entity.",
                                        &S::ptAniso, 1.0f, "<0..1|off>"));
    commands.push_back(MaterialOverride("r.pt.sss",
                                        "Global SSS mean-free-path override (world units), or -1/off for per-entity.",
                                        &S::ptSss, kUnbounded, "<mfp|off>"));
    // Written out because its range includes negative numbers: MaterialOverride clamps at 0 and
    // keeps -1 as a sentinel, whereas here -0.5 is an ordinary value and there is no off word.
    commands.push_back({"r.pt.sss.g", "SSS Henyey-Greenstein phase asymmetry [-1,1] (0 = isotropic).",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                float value = 0.0f;
                                if (!ParseFloatWord(args[0], value)) {
                                    return UsageReply("r.pt.sss.g", "<-1..1>");
                                }
                                // The stored range is narrower than the -1 to 1 in the help text:
                                // an input of 1 becomes 0.95. At exactly 1 or -1 the
                                // Henyey-Greenstein function degenerates, with a zero numerator
                                // and a denominator that reaches zero in one direction.
                                r.settings.ptSssG = std::clamp(value, -0.95f, 0.95f);
                                RestartAccumulation(r);
                            }
                            return Reply("r.pt.sss.g", r.settings.ptSssG);
                        }});
    commands.push_back(MaterialOverride("r.pt.hair", "Global Kajiya-Kay hair exponent override, or -1/off for per-entity.",
                                        &S::ptHair, kUnbounded, "<exponent|off>"));
    commands.push_back(MaterialOverride("r.pt.cloth",
                                        "Global cloth sheen-roughness override [0..1], or -1/off for per-entity.",
                                        &S::ptCloth, 1.0f, "<0..1|off>"));
    commands.push_back(MaterialOverride("r.pt.eye",
                                        "Global eye corneal-depth override in world units, or -1/off for per-entity.",
                                        &S::ptEye, kUnbounded, "<depth|off>"));
    // The spread shares the unbounded form of the override: 0 is a stored override meaning no
    // spread, which differs from off, where the sentinel leaves the choice to the entity.
    commands.push_back(MaterialOverride("r.pt.dispersion",
                                        "Global chromatic-dispersion IOR-spread override, or -1/off for per-entity.",
                                        &S::ptDispersion, kUnbounded, "<spread|off>"));
    // The four texture switches differ only in name, help text and target field. They are
    // independent, so one map can be turned on while the others stay flat.
    commands.push_back(TextureSwitch("r.pt.albedotex",
                                     "Path-tracer albedo texture: 0 = untextured (white), 1 = built-in checker.",
                                     &S::ptAlbedoTex));
    commands.push_back(TextureSwitch("r.pt.emissivetex",
                                     "Path-tracer emissive texture: 0 = flat emissive, 1 = built-in checker.",
                                     &S::ptEmissiveTex));
    commands.push_back(TextureSwitch("r.pt.normaltex",
                                     "Path-tracer normal map: 0 = geometric normal, 1 = built-in wavy normal map.",
                                     &S::ptNormalTex));
    commands.push_back(TextureSwitch("r.pt.ormtex",
                                     "Path-tracer ORM texture: 0 = flat metal/roughness, 1 = built-in checker.",
                                     &S::ptOrmTex));
    commands.push_back({"r.pt.thinglass",
                        "Toggle path-tracer thin-walled glass (0 = solid dielectric, 1 = thin slab). Default 0.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                // The toggle parser returns the value itself and reports no
                                // failure, so there is no usage reply here: whatever argument is
                                // given, the result is stored and the accumulation restarts.
                                r.settings.ptThinGlass = ParseToggleArgument(args[0]);
                                RestartAccumulation(r);
                            }
                            return Reply("r.pt.thinglass", r.settings.ptThinGlass);
                        }});
    return commands;
}

// Builds the lens, motion-blur and fog commands, again in listed order. The scalars go through
// CameraScalar; the blade count, the two vectors and the signed fog asymmetry have bodies of their
// own because their parsing or range differs.
std::vector<Command> MakePathTracerCameraFogCommands() {
    std::vector<Command> commands;
    // Off stores an aperture of 0, the pinhole case, so depth of field has no separate enable
    // flag; the focus distance is left untouched and applies again once the aperture is reopened.
    commands.push_back(CameraScalar("r.pt.dof.aperture",
                                    "Path-tracer depth-of-field aperture radius (world units), 0 = pinhole.",
                                    &S::ptDofAperture, 0.0f, kUnbounded, "<radius|off>", true));
    // The low limit of 0.01 keeps the focus distance above zero, so an input of 0 stores 0.01. Off
    // is refused because a distance has no disabled state.
    commands.push_back(CameraScalar("r.pt.dof.focus", "Path-tracer depth-of-field focus distance (world units).",
                                    &S::ptDofFocus, 0.01f, kUnbounded, "<distance>", false));
    commands.push_back({"r.pt.dof.blades",
                        "Path-tracer depth-of-field aperture blade count (N>=3 polygon, 0 = circular).",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                std::int32_t value = 0;
                                if (!ParseInt32Word(args[0], value)) {
                                    return UsageReply("r.pt.dof.blades", "<count>");
                                }
                                // Negative counts are raised to 0, the circular aperture, before
                                // the cast. Without that step -1 would wrap to 4294967295 blades.
                                r.settings.ptDofBlades = static_cast<std::uint32_t>(std::max(value, 0));
                                RestartAccumulation(r);
                            }
                            return ReplyUnsigned("r.pt.dof.blades", r.settings.ptDofBlades);
                        }});
    commands.push_back({"r.pt.mblur",
                        "Path-tracer camera motion-blur velocity <x y z> (world units/shutter), or off.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                // The zero velocity doubles as the off value: the off word skips
                                // the parse and stores this vector unchanged.
                                glm::vec3 velocity{0.0f};
                                // The off test has to come first, because "off" is a single word
                                // and would fail the three-word check in ParseThreeFloats.
                                if (!IsOffWord(args[0]) && !ParseThreeFloats(args, velocity)) {
                                    return UsageReply("r.pt.mblur", "<x y z|off>");
                                }
                                r.settings.ptMotionBlur = velocity;
                                RestartAccumulation(r);
                            }
                            // Uses the vector form of the reply, so a query shows all three
                            // components, and after off it shows three zeros.
                            return VectorReply("r.pt.mblur", r.settings.ptMotionBlur);
                        }});
    commands.push_back(CameraScalar("r.pt.fog",
                                    "Path-tracer global fog density (extinction per world unit), or 0/off to disable.",
                                    &S::ptFog, 0.0f, kUnbounded, "<density|off>", true));
    commands.push_back({"r.pt.fog.g", "Path-tracer fog Henyey-Greenstein anisotropy g [-1,1] (0 = isotropic).",
                        [](Renderer& r, const ConsoleArgs& args) {
                            // Same sequence as r.pt.sss.g but on its own field, so surface
                            // scattering and fog can lean in different directions. An input of -1
                            // stores -0.95.
                            if (!args.empty()) {
                                float value = 0.0f;
                                if (!ParseFloatWord(args[0], value)) {
                                    return UsageReply("r.pt.fog.g", "<-0.95..0.95>");
                                }
                                // A NaN would reach the phase function; it reads as isotropic.
                                r.settings.ptFogG = value == value ? std::clamp(value, -0.95f, 0.95f) : 0.0f;
                                RestartAccumulation(r);
                            }
                            return Reply("r.pt.fog.g", r.settings.ptFogG);
                        }});
    commands.push_back({"r.pt.fog.color", "Path-tracer fog scattering colour <r g b> (white = neutral).",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                // The initial zeros are never stored: either all three words
                                // convert and replace them or the body returns with the usage
                                // text.
                                glm::vec3 colour{0.0f};
                                if (!ParseThreeFloats(args, colour)) {
                                    return UsageReply("r.pt.fog.color", "<r g b>");
                                }
                                // Clamps each channel separately and only from below, so "-1 0.5
                                // 2" stores (0, 0.5, 2): a colour brighter than 1 is kept, a
                                // negative one is not.
                                for (int i = 0; i < 3; ++i) {
                                    colour[i] = ClampSetting(colour[i], 0.0f, kUnbounded);
                                }
                                r.settings.ptFogColor = colour;
                                RestartAccumulation(r);
                            }
                            return VectorReply("r.pt.fog.color", r.settings.ptFogColor);
                        }});
    // Off and 0 both store a falloff of 0, which is uniform fog rather than no fog; the density in
    // r.pt.fog is what removes it.
    commands.push_back(CameraScalar("r.pt.fog.height", "Path-tracer fog height falloff per world unit (0 = uniform fog).",
                                    &S::ptFogHeight, 0.0f, kUnbounded, "<falloff|off>", true));
    // The upper limit of 0.95 holds the albedo below 1, where scattering would lose no energy: an
    // input of 1 stores 0.95. Off stores 0 and so returns to single scattering.
    commands.push_back(CameraScalar(
        "r.pt.fog.albedo", "Path-tracer fog scattering albedo [0,1) for multiple scattering (0 = single-scatter).",
        &S::ptFogAlbedo, 0.0f, 0.95f, "<0..0.95|off>", true));
    return commands;
}

}  // namespace kavo::rhi
