// The reflection-probe commands: the two toggles, a re-capture request, the
// probe table's count, positions and radii, and the face dump. They change
// only the probe table; a capture needs r.reflection.probe.refresh or a
// change in the World's probes.

#include <string>

#include "engine/rhi/private/probes/probe_capture_views.h"
#include "engine/rhi/private/probes/reflection_probe_commands.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

// Shared by the radius and position commands, which check the index themselves.
const std::string kIndexOutOfRange = "probe index out of range [0..3]";

}  // namespace

// Builds the command table. The handlers capture nothing and get the renderer as an argument when
// they run, so the table does not depend on any particular renderer. Each returns the text of its
// reply, and an argument that cannot be parsed gives the usage text before any setting is changed.
std::vector<Renderer::Command> MakeReflectionProbeCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;
    commands.push_back(Toggle("r.reflection.probe",
                              "Toggle PBR reflection probe (0 = sky-view LUT, 1 = cubemap probe).", &S::reflectionProbe));
    commands.push_back({"r.reflection.probe.refresh", "Re-capture the reflection probe (picks up new world entities).",
                        [](Renderer& r, const ConsoleArgs&) -> std::string {
                            // Only raises the flag that SyncReflectionProbes also raises; the
                            // capture itself, which waits for the GPU, is not run from the console
                            // handler.
                            r.settings.reflectionProbeRefresh = true;
                            return "Reflection probe refresh requested";
                        }});
    commands.push_back({"r.reflection.probe.count", "Set active reflection probe count [1..4]. Refresh to recapture.",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            // Without an argument the command changes nothing and reports the
                            // current count.
                            if (!args.empty()) {
                                std::int32_t value = 0;
                                if (!ParseInt32Word(args[0], value)) {
                                    return UsageReply("r.reflection.probe.count", "<1..4>");
                                }
                                // Clamped while still signed: -3 becomes 1 and 9 becomes 4.
                                // Casting first would turn -3 into a huge number and give 4.
                                r.settings.reflectionProbeCount =
                                    value < 1 ? 1u : (value > 4 ? 4u : static_cast<std::uint32_t>(value));
                            }
                            // Reports the stored count, so entering 9 is answered with 4.
                            return Reply("r.reflection.probe.count",
                                         static_cast<std::int64_t>(r.settings.reflectionProbeCount));
                        }});
    commands.push_back(
        {"r.reflection.probe.dumpface",
         "Dump probe N face F to PNG. Usage: r.reflection.probe.dumpface <probe> <face> [path]",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             std::int32_t probe = 0;
             std::int32_t face = 0;
             // The size test comes first so that the words are read only if they exist; a third
             // word is optional.
             if (args.size() < 2 || !ParseInt32Word(args[0], probe) || !ParseInt32Word(args[1], face)) {
                 return UsageReply("r.reflection.probe.dumpface", "<probe> <face=0..5> [path]");
             }
             // Without a path the name is built from the numbers, so probe 2, face 4 goes to
             // probe_2_face_4.png.
             const std::string path = args.size() >= 3 ? args[2]
                                                       : "probe_" + std::to_string(probe) + "_face_" +
                                                             std::to_string(face) + ".png";
             // Negative numbers wrap to huge ones and fail the range check.
             if (!r.CaptureProbeFaceToPNG(static_cast<std::uint32_t>(probe), static_cast<std::uint32_t>(face), path)) {
                 return "dump failed (see log)";
             }
             return "Dumped probe " + std::to_string(probe) + " face " + std::to_string(face) + " → " + path;
         }});
    commands.push_back(Toggle("r.reflection.probe.gizmo", "Toggle reflection-probe wireframe gizmo (default 0).",
                              &S::reflectionProbeGizmo));
    commands.push_back(
        {"r.reflection.probe.radius", "Set probe N influence radius. Usage: r.reflection.probe.radius <i> <r>",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             // Built up front because both a bad index and a bad radius return it.
             const std::string usage = UsageReply("r.reflection.probe.radius", "<i> <r>");
             std::int32_t index = 0;
             if (args.size() < 2 || !ParseInt32Word(args[0], index)) {
                 return usage;
             }
             // The cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused
             // like any index that is too large. It must pass before the index reaches the array
             // below.
             if (static_cast<std::uint32_t>(index) >= kMaxReflectionProbes) {
                 return kIndexOutOfRange;
             }
             float radius = 0.0f;
             if (!ParseFloatWordOrNaN(args[1], radius)) {
                 return usage;
             }
             // The word "nan" fails the comparison and becomes the floor too.
             r.settings.reflectionProbeRadii[static_cast<std::size_t>(index)] = radius >= 0.001f ? radius : 0.001f;
             return "r.reflection.probe.radius[" + std::to_string(index) + "] = " + args[1];
         }});
    commands.push_back(
        {"r.reflection.probe.pos", "Set probe N world position. Usage: r.reflection.probe.pos <i> <x> <y> <z>",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             const std::string usage = UsageReply("r.reflection.probe.pos", "<i> <x> <y> <z>");
             std::int32_t index = 0;
             // An index and all three coordinates are required; there is no form that changes a
             // single axis.
             if (args.size() < 4 || !ParseInt32Word(args[0], index)) {
                 return usage;
             }
             // Same wrap-around test as in the radius command.
             if (static_cast<std::uint32_t>(index) >= kMaxReflectionProbes) {
                 return kIndexOutOfRange;
             }
             // Parsed into a local first, so a bad third coordinate cannot leave the probe with a
             // half-changed position.
             glm::vec3 position(0.0f);
             if (!ParseFloatWord(args[1], position.x) || !ParseFloatWord(args[2], position.y) ||
                 !ParseFloatWord(args[3], position.z)) {
                 return usage;
             }
             r.settings.reflectionProbePositions[static_cast<std::size_t>(index)] = position;
             return "r.reflection.probe.pos[" + std::to_string(index) + "] = (" + args[1] + ", " + args[2] + ", " +
                    args[3] + ")";
         }});
    return commands;
}

}  // namespace kavo::rhi
