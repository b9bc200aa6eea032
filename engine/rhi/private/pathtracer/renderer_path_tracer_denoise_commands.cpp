// The path-tracer denoiser's commands. Unlike the other path-tracer
// commands they never restart the accumulation: the denoiser only filters
// the average for display, so switching or tuning it keeps every sample.

#include <cstdint>
#include <limits>
#include <string>

#include "engine/rhi/private/pathtracer/path_tracer_denoise_commands.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

// Builds the console entries that write three denoiser settings: the switch, the variance mode and
// the firefly threshold. With no argument a body only reports the stored value; otherwise it reads
// the first word, stores the result and reports it. A word that fails to parse as a number returns
// a usage reply before the setting is written. The bodies touch no GPU object: the renderer picks
// the settings up when DispatchPathTracerDenoise records a frame.
std::vector<Renderer::Command> MakePathTracerDenoiseCommands() {
    using core::ConsoleArgs;
    std::vector<Renderer::Command> commands;
    commands.push_back({"r.pt.denoise", "Toggle the path-tracer spatial denoiser. Default 0.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                // There is no usage reply on this path: whatever
                                // ParseToggleArgument makes of the word is stored.
                                r.settings.ptDenoise = ParseToggleArgument(args[0]);
                            }
                            return Reply("r.pt.denoise", r.settings.ptDenoise);
                        }});
    commands.push_back({"r.pt.denoise.variance",
                        "Path-tracer denoiser variance edge-stop: 0 off, 1 per-pass 3x3, 2 filtered.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                // Unsigned, as the other path-tracer counts: a minus sign
                                // wraps to a large value and clamps to 2.
                                std::uint64_t value = 0;
                                if (!ParseUnsignedWord(args[0], value)) {
                                    return UsageReply("r.pt.denoise.variance", "<0|1|2>");
                                }
                                // The comparison runs on the 64-bit value before the cast.
                                // Narrowing first would turn 4294967296 into 0 and switch the
                                // edge-stop off instead of storing 2.
                                r.settings.ptDenoiseVariance = value > 2 ? 2u : static_cast<std::uint32_t>(value);
                            }
                            return ReplyUnsigned("r.pt.denoise.variance", r.settings.ptDenoiseVariance);
                        }});
    commands.push_back({"r.pt.denoise.firefly", "Path-tracer denoiser firefly clamp threshold K (0 = off).",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            if (!args.empty()) {
                                // The off word has to be tested before the number parse, which
                                // would otherwise answer it with the usage text.
                                if (IsOffWord(args[0])) {
                                    r.settings.ptDenoiseFirefly = 0.0f;
                                    return "r.pt.denoise.firefly = 0";
                                }
                                float value = 0.0f;
                                if (!ParseFloatWord(args[0], value)) {
                                    return UsageReply("r.pt.denoise.firefly", "<K> | off");
                                }
                                // The lower bound is 0, the value that means off; infinity as the
                                // upper bound leaves large thresholds uncapped.
                                r.settings.ptDenoiseFirefly =
                                    ClampSetting(value, 0.0f, std::numeric_limits<float>::infinity());
                            }
                            return Reply("r.pt.denoise.firefly", r.settings.ptDenoiseFirefly);
                        }});
    return commands;
}

}  // namespace kavo::rhi
