// The engine's A/B experiments: the uid, the engine's own experiment and its
// assignment at start-up, and the `experiment` console command.
#include "engine/app/commands/experiment_command.h"
#include "engine/app/engine.h"
#include "engine/core/console/console_system.h"
#include "engine/core/log.h"
#include "engine/online/experiments.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::StartExperiments() {
    online::Experiments& experiments = online::Experiments::Get();
    // The install id stands for the user until a signed-in identity exists.
    experiments.SetUid(m_installId);
    experiments.Register({"ui.menu_layout", {{"classic", 1}, {"compact", 1}}});
    std::size_t assigned = 0;
    for (const std::string& name : experiments.ListNames()) {
        if (const std::optional<std::string> variant = experiments.GetVariant(name)) {
            online::Experiments::RecordExposure(name, *variant);
            Log(LogLevel::Info, "App", "Experiment '{}' -> '{}'", name, *variant);
            ++assigned;
        }
    }
    Log(LogLevel::Info, "App", "Experiments live: {} assigned for uid {}", assigned, m_installId);
}

void Engine::RegisterExperimentCommand() {
    core::ConsoleSystem::Get().RegisterCommand("experiment", kExperimentCommandHelp, [](const core::ConsoleArgs& args) {
        return RunExperimentCommand(online::Experiments::Get(), args);
    });
}

}  // namespace kavo::app
