// The distance-field commands: the global volume, the screen probes and
// their upsample, the indirect term of the scene shader, the surface cache
// and the composite's distance-field views.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/sdf/distance_field_commands.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// The largest view number the composite tells apart is 10; 575 is kept as
// the upper clamp, and every value from 10 on shows the same view.
constexpr std::int32_t kMaxSdfViz = 575;

}  // namespace

// Builds the list afresh on each call and keeps no state. Plain settings pass a member pointer to
// Toggle or FloatSetting; the three commands that need their own handling carry a lambda instead.
// Those lambdas capture nothing and work on the Renderer handed to them, so the list can be made
// without one.
std::vector<Renderer::Command> MakeDistanceFieldCommands() {
    using S = RendererSettings;
    std::vector<Renderer::Command> commands;
    // Renderer::DispatchAuroraGlobalSDF returns before composing while this is off, which is why
    // the volume keeps its old contents.
    commands.push_back(Toggle("r.aurora.global",
                              "Run the per-frame Aurora global SDF compute (default 1). When off, the SDF retains its "
                              "last computed values.",
                              &S::auroraGlobal));
    // This also counts as a reader of the global volume: DispatchAuroraGlobalSDF passes read =
    // true to the compose when probes are on or a debug view is chosen.
    commands.push_back(Toggle("r.aurora.probes",
                              "Run the per-frame Aurora screen-probe gather (default 1). Visible via r.aurora.sdf.viz "
                              "7. When off, the probe image is stale.",
                              &S::auroraProbes));
    commands.push_back(Toggle("r.aurora.probe.temporal",
                              "Temporal exponential moving average on Aurora probe gather (default 1). Reduces "
                              "per-probe noise; needs r.aurora.probes on.",
                              &S::auroraProbeTemporal));
    // The bounds keep the blend between history and new sample a true weighted average. At 0.1
    // each update keeps 0.9 of the history, so after ten updates about 35 percent of the old value
    // remains.
    commands.push_back(FloatSetting("r.aurora.probe.alpha",
                                    "Aurora probe temporal new-sample weight in [0, 1] (default 0.1). Smaller = "
                                    "stronger accumulation / more lag.",
                                    &S::auroraProbeAlpha, 0.0f, 1.0f, "<0..1>", NaNWord::Refused, 3));
    commands.push_back(Toggle("r.aurora.indirect",
                              "PBR diffuse indirect term from Aurora upsample buffer (default 0). Needs "
                              "r.aurora.probes + r.aurora.upsample on to have a signal.",
                              &S::auroraIndirect));
    commands.push_back(Toggle("r.aurora.surfacecache.enabled",
                              "Probe gather samples the surface cache atlas at SDF hits (default 1). When 0, falls "
                              "back to sky-LUT-at-normal placeholder.",
                              &S::auroraSurfaceCache));
    // An action, not a setting: it takes no value and ignores its arguments.
    commands.push_back({"r.surfacecache.refresh",
                        "Force a re-bake of the Aurora surface cache atlas. Use after changing sun direction / time "
                        "of day; the bake is deterministic for fixed inputs.",
                        [](Renderer& r, const core::ConsoleArgs&) -> std::string {
                            // Only raises a flag, so no baking happens inside the command.
                            // Repeating it while the flag is still set changes nothing.
                            r.settings.surfaceCacheRefresh = true;
                            return "r.surfacecache.refresh queued";
                        }});
    // The lower bound of 0 keeps the multiplier from turning the term negative; there is no upper
    // limit.
    commands.push_back(FloatSetting("r.aurora.indirect.intensity",
                                    "Multiplier on the Aurora indirect-diffuse term (default 1.0). Use to dial the "
                                    "contribution up/down without disabling.",
                                    &S::auroraIndirectIntensity, 0.0f, kNoUpperBound, "<float>", NaNWord::Refused, 3));
    commands.push_back(Toggle("r.aurora.upsample",
                              "Run the per-frame Aurora probe upsample (default 1). Visible via r.aurora.sdf.viz 8. "
                              "When off, the upsample image is stale.",
                              &S::auroraUpsample));
    commands.push_back({"r.aurora.upsample.sigma",
                        "Aurora probe upsample bilateral sigma in metres (default 1.0). Smaller = harder depth "
                        "edges; larger = smoother blends.",
                        [](Renderer& r, const core::ConsoleArgs& args) -> std::string {
                            // With no argument the setting is left alone and the reply below just
                            // reports it.
                            if (!args.empty()) {
                                float parsed = 0.0f;
                                // A word that does not parse returns here, before the assignment,
                                // so a typing mistake leaves the old sigma in place.
                                if (!ParseFloatWord(args[0], parsed)) {
                                    return UsageReply("r.aurora.upsample.sigma", "<metres>");
                                }
                                // The floor keeps sigma above zero: typing 0 stores 0.001. The
                                // reply reads the setting back, so it shows the clamped value and
                                // not the typed one.
                                r.settings.auroraUpsampleSigma = ClampSetting(parsed, 0.001f, kNoUpperBound);
                            }
                            return fmt::format("r.aurora.upsample.sigma = {:.3f} m", r.settings.auroraUpsampleSigma);
                        }});
    // Any view other than 0 also marks the global volume as read when it is composed, even with
    // the probes off.
    commands.push_back({"r.aurora.sdf.viz",
                        "Overlay debug image. 0=off, 1=cube, 2=plane, 3=sphere, 4=cylinder, 5=global slice, "
                        "6=fullscreen SDF ray-march, 7=screen-probe irradiance, 8=upsampled probe irradiance, "
                        "9=surface cache atlas, 10=meshlet visibility buffer (default 0).",
                        [](Renderer& r, const core::ConsoleArgs& args) -> std::string {
                            if (!args.empty()) {
                                // Parsed as signed so that a negative number can be recognised and
                                // brought to 0 below; cast straight to unsigned, -1 would become
                                // 4294967295.
                                std::int32_t parsed = 0;
                                if (!ParseInt32Word(args[0], parsed)) {
                                    return UsageReply("r.aurora.sdf.viz", "<0..10>");
                                }
                                // The clamp comes before the cast, so the value is never negative
                                // when it turns unsigned: -5 stores 0, 7 stores 7 and 600 stores
                                // 575.
                                r.settings.auroraSdfViz = static_cast<std::uint32_t>(
                                    parsed < 0 ? 0 : (parsed > kMaxSdfViz ? kMaxSdfViz : parsed));
                            }
                            return ReplyUnsigned("r.aurora.sdf.viz", r.settings.auroraSdfViz);
                        }});
    return commands;
}

}  // namespace kavo::rhi
