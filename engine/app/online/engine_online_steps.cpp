// The online provider's start-up steps (the provider, then the start-up
// achievements), its shutdown and the `online` command.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/app/engine.h"
#include "engine/app/online/online_command.h"
#include "engine/core/command_line.h"
#include "engine/core/console/console_system.h"
#include "engine/core/log.h"
#include "engine/diagnostics/url_for_log.h"
#include "engine/online/services/achievements_service.h"
#include "engine/online/http/http_online_provider.h"
#include "engine/online/local_stub/local_stub_online_provider.h"
#include "engine/online/online_provider.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

namespace {

// The key may come from the environment so that it stays out of the
// process list; the option wins when both are given.
std::string ApiKeyFromCommandLineOrEnvironment(const core::CommandLine& cl) {
    if (std::optional<std::string> key = cl.GetValue("online-api-key")) {
        return *key;
    }
    const char* fromEnv = std::getenv("KAVO_ONLINE_API_KEY");
    return fromEnv != nullptr ? std::string(fromEnv) : std::string();
}

// The next start-up step: the achievements every start defines again (the
// catalogue lives in memory only), then the line that the subsystem is live.
void DefineStartupAchievements(online::OnlineProvider& provider) {
    if (online::AchievementsService* achievements = provider.Achievements()) {
        achievements->Define({"first_boot", "First Boot", "Launch the engine for the first time.", 1});
        achievements->Define({"demolitionist", "Demolitionist", "Detonate a destructible object.", 1});
        achievements->Define({"explorer", "World Explorer", "Travel 1000 metres across the world.", 1000});
    }
    Log(LogLevel::Info, "App", "Online subsystem live: provider '{}'", provider.Name());
}

}  // namespace

void Engine::StartOnline() {
    const core::CommandLine& cl = core::CommandLine::Get();
    const std::optional<std::string> url = cl.GetValue("online-url");
    if (url && !url->empty()) {
        online::HttpOnlineConfig config;
        config.url = *url;
        config.apiKey = ApiKeyFromCommandLineOrEnvironment(cl);
        auto provider = std::make_unique<online::HttpOnlineProvider>(std::move(config));
        // The probe blocks start-up for at most the connect and read
        // time-outs; the provider is kept either way and retries on demand.
        if (!provider->IsAvailable()) {
            Log(LogLevel::Warning, "App", "Online server '{}' unreachable at startup; provider registered, will retry on demand",
                diagnostics::UrlForLog(*url));
        }
        m_online = std::move(provider);
    } else {
        // The local provider needs no network and creates nothing on disk
        // until a service saves, so start-up cannot fail here.
        m_online = std::make_unique<online::LocalStubOnlineProvider>(m_savedDir + "/Online");
    }
    online::SetOnlineProvider(m_online.get());
    DefineStartupAchievements(*m_online);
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
