// The virtual-shadow-map commands: the switch, its debug inset and
// statistics, and the three caps of sparse residency. Each only stores its
// setting; the caps act at the next pass with r.vsm on.

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/private/shadows/virtual_shadow_map.h"
#include "engine/rhi/private/shadows/virtual_shadow_residency.h"
#include "engine/rhi/private/shadows/vsm_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

// Builds the commands in the order they are pushed. The three cap handlers capture nothing and
// reach the settings through the Renderer passed to them, so the list holds no reference to a
// renderer. With an argument they parse, limit and store it; without one they leave the setting as
// it is and report it.
std::vector<Renderer::Command> MakeVirtualShadowCommands() {
    using S = RendererSettings;
    std::vector<Renderer::Command> commands;
    // The switches hand Toggle a pointer to the bool member they control, so they need no handler
    // of their own here.
    commands.push_back(Toggle("r.vsm",
                              "Toggle Virtual Shadow Map atlas (0 = cascade shadows, 1 = VSM atlas). Default 0.",
                              &S::vsm));
    commands.push_back(
        Toggle("r.vsm.debug", "Overlay VSM atlas thumbnail in lower-right (default 0).", &S::vsmDebug));
    commands.push_back(
        Toggle("r.vsm.stats", "Log per-tile VSM draw/cull counts each frame (default 0).", &S::vsmStats));
    commands.push_back({"r.vsm.sparse.maxtiles",
                        "Cap the number of VSM clipmap tiles kept resident (1..4). Inactive tiles get unbound; "
                        "sampling them reads undefined. Default = 4 (no eviction). No-op when sparse residency is "
                        "off.",
                        [](Renderer& r, const core::ConsoleArgs& args) -> std::string {
                            if (!args.empty()) {
                                std::int32_t parsed = 0;
                                // A word that does not parse returns the usage text before
                                // anything is stored, so the old cap survives a typing error.
                                // Words after the first are not read.
                                if (!ParseInt32Word(args[0], parsed)) {
                                    return UsageReply("r.vsm.sparse.maxtiles", "<1..4>");
                                }
                                // The limits are applied while the value is still signed; casting
                                // first would turn -1 into a huge tile count. So -3 and 0 give 1,
                                // 3 stays 3, and 9 gives 4.
                                r.settings.vsmMaxTiles =
                                    parsed <= 0 ? 1u : (parsed >= 5 ? 4u : static_cast<std::uint32_t>(parsed));
                            }
                            return ReplyUnsigned("r.vsm.sparse.maxtiles", r.settings.vsmMaxTiles);
                        }});
    commands.push_back({"r.vsm.sparse.maxdist",
                        "Evict VSM tiles whose inner boundary is past <meters>. Default 1000 (no eviction since outer "
                        "extent is 200 m). Set smaller than your visible scene depth at your own risk.",
                        [](Renderer& r, const core::ConsoleArgs& args) -> std::string {
                            if (!args.empty()) {
                                float parsed = 0.0f;
                                if (!ParseFloatWord(args[0], parsed)) {
                                    return UsageReply("r.vsm.sparse.maxdist", "<meters>");
                                }
                                // Only a lower bound of 1 m is set; there is no upper one, since a
                                // large distance simply evicts nothing.
                                r.settings.vsmMaxDistance = ClampSetting(parsed, 1.0f, kNoUpperBound);
                            }
                            // Replies with the stored value, so a limited input shows as what took
                            // effect. The reply rounds to one decimal, the setting does not.
                            return fmt::format("r.vsm.sparse.maxdist = {:.1f} m", r.settings.vsmMaxDistance);
                        }});
    commands.push_back(
        {"r.vsm.sparse.maxpages",
         "Per-tile page cap for sparse VSM residency. Default = pagesPerTile (no per-page eviction). Smaller caps "
         "free per-page memory but unbound pages read undefined.",
         [](Renderer& r, const core::ConsoleArgs& args) -> std::string {
             // Unlike the other two caps, the query also reads the atlas object, to show the cap
             // next to the pages per level and the page grid.
             if (args.empty()) {
                 const VSMAtlasObjects& atlas = r.vsm->Atlas();
                 return fmt::format("r.vsm.sparse.maxpages = {} (of {} per tile, {}x{} grid)", r.settings.vsmMaxPages,
                                    atlas.pagesPerLevel, atlas.gridWidth, atlas.gridHeight);
             }
             std::int32_t parsed = 0;
             if (!ParseInt32Word(args[0], parsed)) {
                 return UsageReply("r.vsm.sparse.maxpages", "<count>");
             }
             // The cap is made signed so that the comparison with parsed is signed too; against an
             // unsigned cap, a negative input would compare as a huge number.
             const auto cap = static_cast<std::int32_t>(kVSMMaxPagesPerTile);
             // Negative input becomes 0, and 0 itself is stored as given, whereas maxtiles raises
             // it to 1. Renderer::CreateVSMAtlas also passes this setting on when it creates the
             // atlas.
             r.settings.vsmMaxPages = static_cast<std::uint32_t>(parsed < 0 ? 0 : (parsed > cap ? cap : parsed));
             return ReplyUnsigned("r.vsm.sparse.maxpages", r.settings.vsmMaxPages);
         }});
    return commands;
}

}  // namespace kavo::rhi
