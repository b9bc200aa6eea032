// Console commands over the engine's data services: `loc` for localization
// and `datatable` for the data tables.
#include "engine/app/commands/datatable_command.h"
#include "engine/app/commands/loc_command.h"
#include "engine/app/engine.h"
#include "engine/core/console/console_system.h"
#include "engine/core/data/data_table_registry.h"

namespace kavo::app {

void Engine::RegisterLocalizationCommand() {
    // The screen manager is read when the command runs: it is made after the console.
    core::ConsoleSystem::Get().RegisterCommand(
        "loc", kLocCommandHelp, [this](const core::ConsoleArgs& args) { return RunLocCommand(m_screens.get(), args); });
}

void Engine::RegisterDataTableCommand() {
    core::ConsoleSystem::Get().RegisterCommand("datatable", kDataTableCommandHelp, [](const core::ConsoleArgs& args) {
        return RunDataTableCommand(core::DataTableRegistry::Get(), args);
    });
}

}  // namespace kavo::app
