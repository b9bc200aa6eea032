#include "engine/app/startup/commandlets.h"

#include <string>

#include "engine/app/startup/cook_options.h"
#include "engine/core/command_line.h"
#include "engine/core/log.h"
#include "engine/tools/cook_pipeline.h"
#include "engine/tools/cook_settings.h"
#include "engine/tools/package/package_commandlet.h"
#include "engine/tools/production_cookers.h"

namespace kavo::app {
namespace {

// What both commandlets set up before they cook: the log file, the cook
// options from the command line and the cookers a running engine has. False
// when an option is invalid (its error line is already written).
[[nodiscard]] bool PrepareCooking() {
    (void)core::InitLogging("Saved/Logs");
    if (!ApplyCookOptions()) {
        return false;
    }
    tools::RegisterProductionCookers();
    return true;
}

}  // namespace

using core::Log;
using core::LogLevel;

int RunCookCommandlet() {
    const core::CommandLine& cl = core::CommandLine::Get();
    if (!PrepareCooking()) {
        return 1;
    }

    const std::string source = cl.GetValue("cook").value_or("");
    // The files a cooked model names must come from the tree being cooked.
    tools::GetCookSettings().sourceRoot = source;
    const std::string output = cl.GetValue("cook-out").value_or("Cooked");

    tools::CookPipeline pipeline;
    if (const auto platform = cl.GetValue("cook-platform")) {
        const bool mac = *platform == "macos" || *platform == "macOS" || *platform == "mac";
        pipeline.SetTargetPlatform(mac ? tools::CookTargetPlatform::macOS : tools::CookTargetPlatform::Windows);
    }

    const tools::CookResult result = pipeline.CookDirectory(source, output);
    Log(LogLevel::Info, "App", "Cook commandlet: {} cooked, {} failed -> '{}'", result.cooked, result.failed, output);
    if (result.skipped > 0 || result.refused > 0) {
        Log(LogLevel::Info, "App", "Cook commandlet: {} skipped, {} refused", result.skipped, result.refused);
    }
    // A source that is no directory, an output that would overwrite the
    // sources or cannot be used, refused files, or folders the walk could
    // not read: a failed run, not an empty or partial success.
    return result.Succeeded() ? 0 : 1;
}

int RunPackageMode(const char* firstArgument) {
    const core::CommandLine& cl = core::CommandLine::Get();
    if (!PrepareCooking()) {
        return 1;
    }
    return tools::RunPackageCommandlet(cl.GetValue("package").value_or(""), cl.GetValue("out").value_or(""),
                                       firstArgument, cl.GetValue("exe-name").value_or(""));
}

}  // namespace kavo::app
