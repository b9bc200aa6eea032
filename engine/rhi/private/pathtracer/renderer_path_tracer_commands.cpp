// The path tracer's switch and sampling commands. Every accepted value
// restarts the accumulation (r.primary.mode only when it flips r.pt), so the
// picture converges again under the new setting; queries and arguments that
// do not parse change nothing.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/pathtracer/path_tracer_command_rules.h"
#include "engine/rhi/private/pathtracer/path_tracer_commands.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

/// An unsigned count: 0 stores 1, anything above `high` (a negative number
/// wraps to one) stores `high`.
Command ResettingCount(std::string name, std::string help, std::uint32_t RendererSettings::*field,
                       std::uint32_t high, std::string synopsis) {
    Command command{name, std::move(help), nullptr};
    command.body = [name, field, high, synopsis](Renderer& r, const ConsoleArgs& args) {
        if (!args.empty()) {
            std::uint64_t value = 0;
            if (!ParseUnsignedWord(args[0], value)) {
                return UsageReply(name, synopsis);
            }
            r.settings.*field = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, high));
            RestartAccumulation(r);
        }
        return ReplyUnsigned(name, r.settings.*field);
    };
    return command;
}

// The path tracer asked with this renderer's device and TLAS. One that no
// frame has wanted yet is made by the next frame: until then the device and
// the TLAS answer for it (a failure then leaves r.pt on and inert, as a
// failure at start-up did).
bool PathTracerAvailable(const Renderer& r) {
    if (!r.device || !r.vk) {
        return false;
    }
    if (r.optionalFeatures.Of(OptionalFeature::PathTracer) == OptionalFeatureState::Absent) {
        return PathTracer::CanTrace(r.device->GetCaps(), r.rtScene->Tlas());
    }
    return r.pathTracer->Available(r.device->GetCaps(), r.rtScene->Tlas());
}

std::string PrimaryModeReply(bool pathTraced) {
    return pathTraced ? "r.primary.mode = 1 (path-traced)" : "r.primary.mode = 0 (raster)";
}

}  // namespace

std::vector<Renderer::Command> MakePathTracerCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;
    // No hardware check: without a ready path tracer the toggle is simply
    // never acted on.
    commands.push_back(ResettingToggle("r.pt", "", &S::pathTracer));
    commands.push_back(
        {"r.primary.mode", "Primary visibility: 0=raster, 1=path-traced. Caps-gated; falls back to raster when RT is "
                           "unavailable.",
         [](Renderer& r, const ConsoleArgs& args) {
             if (args.empty()) {
                 return PrimaryModeReply(r.settings.pathTracer);
             }
             const bool wanted = ParseToggleArgument(args[0]);
             const bool refused = wanted && !PathTracerAvailable(r);
             const bool next = wanted && !refused;
             if (next != r.settings.pathTracer) {
                 r.settings.pathTracer = next;
                 RestartAccumulation(r);
             }
             std::string reply = PrimaryModeReply(next);
             if (refused) {
                 reply += " (requested path-traced; fell back to raster - RT caps unavailable)";
             }
             return reply;
         }});
    commands.push_back(ResettingCount("r.pt.bounces", "Path tracer max bounces per path (default 8).", &S::ptBounces,
                                      32, "<1..32>"));
    commands.push_back({"r.pt.adaptive", "Path-tracer adaptive-sampling sensitivity (0 = off, every pixel traced).",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                float value = 0.0f;
                                if (IsOffWord(args[0])) {
                                    value = 0.0f;
                                } else if (!ParseFloatWord(args[0], value)) {
                                    return UsageReply("r.pt.adaptive", "<sensitivity> | off");
                                }
                                r.settings.ptAdaptive = ClampSetting(value, 0.0f, std::numeric_limits<float>::infinity());
                                RestartAccumulation(r);
                            }
                            return Reply("r.pt.adaptive", r.settings.ptAdaptive);
                        }});
    commands.push_back(ResettingCount("r.pt.adaptive.max", "", &S::ptAdaptiveMax, 16, "<1..16>"));
    commands.push_back({"r.pt.sunsize", "Path-tracer sun disk half-angle in degrees (0 = delta sun).",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                float value = 0.0f;
                                if (!ParseFloatWord(args[0], value)) {
                                    return UsageReply("r.pt.sunsize", "<degrees>");
                                }
                                r.settings.ptSunSize = ClampSetting(value, 0.0f, 30.0f);
                                RestartAccumulation(r);
                            }
                            return Reply("r.pt.sunsize", r.settings.ptSunSize);
                        }});
    commands.push_back(ResettingToggle("r.pt.envis",
                                       "Toggle path-tracer environment-map importance sampling. Default 0.",
                                       &S::ptEnvImportance));
    return commands;
}

}  // namespace kavo::rhi
