// The distance-field commands that act on the global volume, the surface
// cache and the composite's distance-field views.

#include <cstdint>
#include <string>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// The largest view number the composite tells apart is 10; 575 is kept as
// the upper clamp, and every value from 10 on shows the same view.
constexpr std::int32_t kMaxSdfViz = 575;

}  // namespace

std::vector<Renderer::Command> Renderer::MakeDistanceFieldCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;
    commands.push_back(Toggle("r.aurora.global",
                              "Run the per-frame Aurora global SDF compute (default 1). When off, the SDF retains its "
                              "last computed values.",
                              &S::auroraGlobal));
    commands.push_back({"r.surfacecache.refresh",
                        "Force a re-bake of the Aurora surface cache atlas. Use after changing sun direction / time "
                        "of day; the bake is deterministic for fixed inputs.",
                        [](Renderer& r, const core::ConsoleArgs&) -> std::string {
                            r.settings.surfaceCacheRefresh = true;
                            return "r.surfacecache.refresh queued";
                        }});
    commands.push_back({"r.aurora.sdf.viz",
                        "Overlay debug image. 0=off, 1=cube, 2=plane, 3=sphere, 4=cylinder, 5=global slice, "
                        "6=fullscreen SDF ray-march, 7=screen-probe irradiance, 8=upsampled probe irradiance, "
                        "9=surface cache atlas, 10=meshlet visibility buffer (default 0).",
                        [](Renderer& r, const core::ConsoleArgs& args) -> std::string {
                            if (!args.empty()) {
                                std::int32_t parsed = 0;
                                if (!ParseLeadingInt32(args[0], parsed)) {
                                    return UsageReply("r.aurora.sdf.viz", "<0..10>");
                                }
                                r.settings.auroraSdfViz = static_cast<std::uint32_t>(
                                    parsed < 0 ? 0 : (parsed > kMaxSdfViz ? kMaxSdfViz : parsed));
                            }
                            return ReplyUnsigned("r.aurora.sdf.viz", r.settings.auroraSdfViz);
                        }});
    return commands;
}

}  // namespace kavo::rhi
