// The probe volume's commands. Changing the origin, spacing or blend weight
// clears nothing: the atlases keep what they learnt and the blend lets the
// old values fade over the next frames.

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/ddgi/ddgi_commands.h"
#include "engine/rhi/private/raytracing/renderer_rt_inputs.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

// Floor for each axis of the probe spacing. It keeps a zero or negative distance out of the
// settings.
constexpr float kMinSpacing = 0.01f;

std::string VectorReply(std::string_view name, const glm::vec3& v) {
    return fmt::format("{} = {:f} {:f} {:f}", name, v.x, v.y, v.z);
}

}  // namespace

// Builds the list of console commands for the volume. The handlers written out here share one
// pattern: without arguments they change nothing and report the current value, and with arguments
// they parse, store and then report what was stored. They capture nothing and reach the settings
// through the renderer passed to each call.
std::vector<Renderer::Command> MakeDDGICommands() {
    using S = RendererSettings;
    std::vector<Command> commands;
    // The composite binding names the GI image itself while DDGI is on (the
    // denoiser's output otherwise); rewritten only on a change, after the
    // frames in flight are done with it.
    commands.push_back({"r.ddgi", "Toggle DDGI probe-volume GI (replaces the per-pixel RT GI trace). Default 0.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                const bool value = ParseToggleArgument(args[0]);
                                // Setting the value it already has must stay cheap, since a real
                                // change stalls on the whole device below.
                                if (value != r.settings.ddgi) {
                                    // Stored before the binding is rewritten, because the
                                    // composite switches are built from the renderer and have to
                                    // see the new choice.
                                    r.settings.ddgi = value;
                                    // Without a device there is no binding to rewrite, but the
                                    // setting is still kept.
                                    if (r.device) {
                                        r.device->WaitIdle();
                                        r.rtGI->WriteCompositeBinding(r.device->GetDevice(), RtSharedSetsOf(r),
                                                                      RtGICompositeSwitchesOf(r));
                                    }
                                }
                            }
                            return Reply("r.ddgi", r.settings.ddgi);
                        }});
    // The bounds are those of a weight: 0 gives the new estimate no say and 1 gives it full
    // weight.
    commands.push_back(FloatSetting("r.ddgi.blend", "DDGI per-frame new-estimate weight [0..1] (default 0.30).",
                                    &S::ddgiBlend, 0.0f, 1.0f, "<0..1>"));
    commands.push_back({"r.ddgi.origin", "DDGI probe-grid origin (corner probe) <x> <y> <z>.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                // Parsed into a local so that a bad word leaves the stored origin
                                // whole: "1 2 x" fills x and y here, then fails on the third word
                                // and returns the usage text.
                                glm::vec3 value{0.0f};
                                // The size test comes first and short-circuits, so the words are
                                // only indexed when three exist. Words after the third are
                                // ignored.
                                if (args.size() < 3 || !ParseFloatWord(args[0], value.x) ||
                                    !ParseFloatWord(args[1], value.y) || !ParseFloatWord(args[2], value.z)) {
                                    return UsageReply("r.ddgi.origin", "<x> <y> <z>");
                                }
                                r.settings.ddgiOrigin = value;
                            }
                            return VectorReply("r.ddgi.origin", r.settings.ddgiOrigin);
                        }});
    commands.push_back({"r.ddgi.spacing", "DDGI probe spacing in metres: <s> uniform, or <x> <y> <z>.",
                        [](Renderer& r, const ConsoleArgs& args) {
                            if (!args.empty()) {
                                glm::vec3 value{0.0f};
                                bool parsed = false;
                                // The word count picks the form. Three or more words give one
                                // value per axis, with extras ignored, and exactly one gives a
                                // uniform spacing. Two words match neither branch, so parsed stays
                                // false and the usage reply follows.
                                if (args.size() >= 3) {
                                    parsed = ParseFloatWord(args[0], value.x) &&
                                             ParseFloatWord(args[1], value.y) &&
                                             ParseFloatWord(args[2], value.z);
                                } else if (args.size() == 1 && ParseFloatWord(args[0], value.x)) {
                                    // Spreads the single number over the three axes, so "2"
                                    // becomes (2, 2, 2).
                                    value = glm::vec3(value.x);
                                    parsed = true;
                                }
                                if (!parsed) {
                                    return UsageReply("r.ddgi.spacing", "<s>|<x> <y> <z>");
                                }
                                // At least a centimetre per axis.
                                for (int axis = 0; axis < 3; ++axis) {
                                    // Clamped per axis before storing, so "0.001 2 2" is kept as
                                    // (0.01, 2, 2). There is a floor but no ceiling.
                                    value[axis] = ClampSetting(value[axis], kMinSpacing, kNoUpperBound);
                                }
                                r.settings.ddgiSpacing = value;
                            }
                            // Reads the setting back instead of echoing the input, so the user
                            // sees the spacing after clamping.
                            return VectorReply("r.ddgi.spacing", r.settings.ddgiSpacing);
                        }});
    commands.push_back(Toggle("r.ddgi.relocate", "", &S::ddgiRelocate));
    commands.push_back(Toggle("r.ddgi.glossy", "Toggle glossy DDGI (probe-volume specular reflections). Default 0.",
                              &S::ddgiGlossy));
    return commands;
}

}  // namespace kavo::rhi
