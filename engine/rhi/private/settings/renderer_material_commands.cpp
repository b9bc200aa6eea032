// The material overrides that only the ray-traced and meshlet material
// records read: emissive colour, transmission and index of refraction. They
// are stored here for those readers; metallic and roughness live with the
// other settings commands.

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/material_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

constexpr float kMinimumIor = 1.01f;

std::string EmissiveReply(const RendererSettings& s) {
    if (!s.materialEmissiveOverride) {
        return "r.material.emissive = off";
    }
    return fmt::format("r.material.emissive = {:f} {:f} {:f}", static_cast<double>(s.materialEmissive.r),
                       static_cast<double>(s.materialEmissive.g), static_cast<double>(s.materialEmissive.b));
}

// A colour channel: any finite number, unclamped (the reader refuses NaN
// and infinities, which would reach the material records as they are).
bool ParseChannel(const std::string& word, float& value) {
    return ParseFloatWord(word, value);
}

}  // namespace

std::vector<Renderer::Command> MakeMaterialOverrideCommands() {
    std::vector<Command> commands;
    commands.push_back(
        {"r.material.emissive", "Global emissive override: <v> | <r> <g> <b> | off.",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             RendererSettings& s = r.settings;
             if (args.empty()) {
                 return EmissiveReply(s);
             }
             if (IsOffWord(args[0])) {
                 s.materialEmissiveOverride = false;  // the colour stays for the next "on"
                 return EmissiveReply(s);
             }
             float red = 0.0f;
             float green = 0.0f;
             float blue = 0.0f;
             if (!ParseChannel(args[0], red)) {
                 return "usage: r.material.emissive <v>|<r> <g> <b>|off";
             }
             green = red;
             blue = red;
             if ((args.size() >= 2 && !ParseChannel(args[1], green)) ||
                 (args.size() >= 3 && !ParseChannel(args[2], blue))) {
                 return "usage: r.material.emissive <v>|<r> <g> <b>|off";
             }
             s.materialEmissive = {red, green, blue};
             s.materialEmissiveOverride = true;
             return EmissiveReply(s);
         }});
    commands.push_back({"r.material.transmission", "Global transmission override [0..1], or -1/off for per-entity.",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            float& value = r.settings.materialTransmission;
                            if (!args.empty()) {
                                float parsed = 0.0f;
                                if (IsOffWord(args[0])) {
                                    value = -1.0f;
                                } else if (!ParseFloatWord(args[0], parsed)) {
                                    return UsageReply("r.material.transmission", "<0..1|off>");
                                } else {
                                    // Only the word turns it off: -1 typed as a number forces 0.
                                    value = ClampSetting(parsed, 0.0f, 1.0f);
                                }
                            }
                            return Reply("r.material.transmission", value);
                        }});
    commands.push_back({"r.material.ior", "Global index-of-refraction override, or -1/off for per-entity.",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            float& value = r.settings.materialIor;
                            if (!args.empty()) {
                                float parsed = 0.0f;
                                if (IsOffWord(args[0])) {
                                    value = -1.0f;
                                } else if (!ParseFloatWord(args[0], parsed)) {
                                    return UsageReply("r.material.ior", "<float|off>");
                                } else {
                                    // An index below 1.01 would bend light the wrong way.
                                    value = ClampSetting(parsed, kMinimumIor, std::numeric_limits<float>::infinity());
                                }
                            }
                            return Reply("r.material.ior", value);
                        }});
    return commands;
}

}  // namespace kavo::rhi
