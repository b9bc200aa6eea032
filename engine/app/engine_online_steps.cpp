// The online provider's start-up and shutdown steps and the `online` command.
#include <memory>

#include "engine/app/engine.h"
#include "engine/app/online_command.h"
#include "engine/core/console/console_system.h"
#include "engine/core/log.h"
#include "engine/online/local_stub_online_provider.h"
#include "engine/online/online_provider.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::StartOnline() {
    // The local provider needs no network and creates nothing on disk until
    // a service saves, so start-up cannot fail here.
    m_online = std::make_unique<online::LocalStubOnlineProvider>(m_savedDir + "/Online");
    online::SetOnlineProvider(m_online.get());
    Log(LogLevel::Info, "App", "Online subsystem live: provider '{}'", m_online->Name());
}

void Engine::StopOnline() {
    if (!m_online) {
        return;
    }
    // Cleared first so nothing can reach a provider being destroyed.
    online::SetOnlineProvider(nullptr);
    m_online.reset();
    Log(LogLevel::Info, "App", "Online subsystem shut down");
}

void Engine::RegisterOnlineCommand() {
    core::ConsoleSystem::Get().RegisterCommand("online", kOnlineCommandHelp, [](const core::ConsoleArgs& args) {
        return RunOnlineCommand(online::GetOnlineProvider(), args);
    });
}

}  // namespace kavo::app
