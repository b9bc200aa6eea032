// Console commands that act on the engine as a whole.
#include "engine/app/engine.h"
#include "engine/core/console/console_system.h"
#include "engine/core/log.h"

namespace kavo::app {

void Engine::RegisterAppCommands() {
    // Replaces the core's built-in `quit`, which cannot reach the engine.
    core::ConsoleSystem::Get().RegisterCommand("quit", "Exit the application", [this](const core::ConsoleArgs&) {
        core::Log(core::LogLevel::Info, "App", "Quit requested via console");
        RequestShutdown();
        return std::string("Shutting down...");
    });
}

}  // namespace kavo::app
