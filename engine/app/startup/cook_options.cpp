/*
 * Copies two command-line options into the process-wide cook settings, textures first and then the
 * tier. The first invalid value ends the function with false, and a mask stored before a rejected
 * tier stays in the settings.
 */
#include "engine/app/startup/cook_options.h"

#include "engine/core/command_line.h"
#include "engine/core/log.h"
#include "engine/tools/cook_settings.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

bool ApplyCookOptions() {
    const core::CommandLine& cl = core::CommandLine::Get();
    tools::CookSettings& settings = tools::GetCookSettings();

    if (const auto formats = cl.GetValue("cook-textures")) {
        // Parsed into a local, so a rejected list leaves the stored formats untouched.
        std::uint32_t mask = 0;
        if (!tools::ParseCookTextureFormats(*formats, mask)) {
            Log(LogLevel::Error, "App",
                "--cook-textures='{}': expected a comma list of bc7/astc/etc2, or all/none/default", *formats);
            return false;
        }
        settings.textureFormats = mask;
    }
    if (const auto tier = cl.GetValue("cook-mobile-tier")) {
        // Compared exactly and with case: "Low" is refused like an unknown word.
        if (*tier == "low") {
            settings.cookTier = 0;
        } else if (*tier == "medium") {
            settings.cookTier = 1;
        } else if (*tier == "high") {
            settings.cookTier = 2;
        } else {
            Log(LogLevel::Error, "App", "--cook-mobile-tier='{}': expected low, medium or high", *tier);
            return false;
        }
    }
    return true;
}

}  // namespace kavo::app
