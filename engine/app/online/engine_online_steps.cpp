// The online provider's start-up steps (the provider, then the start-up
// achievements), its shutdown and the `online` command.
#include <algorithm>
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
#include "engine/online/online_stop.h"
#include "engine/online/online_worker.h"
#include "engine/ui/screens/dev_console_screen.h"
#include "engine/ui/screens/screen_ids.h"
#include "engine/ui/screens/screen_manager.h"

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

// The achievements every start defines again (the catalogue lives in memory
// only); the worker's first call, ahead of any command.
std::string DefineStartupAchievements(online::OnlineProvider& provider) {
    if (online::AchievementsService* achievements = provider.Achievements()) {
        achievements->Define({"first_boot", "First Boot", "Launch the engine for the first time.", 1});
        achievements->Define({"demolitionist", "Demolitionist", "Detonate a destructible object.", 1});
        achievements->Define({"explorer", "World Explorer", "Travel 1000 metres across the world.", 1000});
    }
    return {};
}

// The words of a command as typed, for the answer's log line.
std::string CommandText(const core::ConsoleArgs& args) {
    std::string text = "online";
    for (const std::string& word : args) {
        text += " " + word;
    }
    return text;
}

}  // namespace

void Engine::StartOnline() {
    const core::CommandLine& cl = core::CommandLine::Get();
    const std::optional<std::string> url = cl.GetValue("online-url");
    if (url && !url->empty()) {
        online::HttpOnlineConfig config;
        config.url = *url;
        config.apiKey = ApiKeyFromCommandLineOrEnvironment(cl);
        m_online = std::make_unique<online::HttpOnlineProvider>(std::move(config));
    } else {
        // The local provider needs no network and creates nothing on disk
        // until a service saves, so start-up cannot fail here.
        m_online = std::make_unique<online::LocalStubOnlineProvider>(m_savedDir + "/Online");
    }
    online::SetOnlineProvider(m_online.get());
    const std::string name = m_online->Name();
    m_onlineWorker = std::make_unique<online::OnlineWorker>(*m_online);
    // The queue is empty here, so neither call is refused.
    (void)m_onlineWorker->Submit(DefineStartupAchievements, {});
    if (url && !url->empty()) {
        // The backend's health probe runs behind start-up, not in front of
        // it; its result is logged from the worker as soon as it is known.
        // The provider is kept either way and retries on demand.
        (void)m_onlineWorker->Submit(
            [urlForLog = diagnostics::UrlForLog(*url)](online::OnlineProvider& provider) {
                if (provider.IsAvailable()) {
                    Log(LogLevel::Info, "App", "Online server '{}' reachable", urlForLog);
                } else if (!online::OnlineStopRequested()) {
                    Log(LogLevel::Warning, "App",
                        "Online server '{}' unreachable at startup; provider registered, will retry on demand",
                        urlForLog);
                }
                return std::string();
            },
            {});
    }
    Log(LogLevel::Info, "App", "Online subsystem live: provider '{}'", name);
}

void Engine::DeliverOnlineAnswers() {
    if (m_onlineWorker) {
        m_onlineWorker->DeliverAnswers();
    }
}

void Engine::StopOnline() {
    if (!m_online) {
        return;
    }
    // The worker first: it is the provider's only caller. A call that waits
    // for the backend or a store lock is asked to end; no answer is shown.
    if (const std::size_t abandoned = m_onlineWorker->Stop(); abandoned > 0) {
        Log(LogLevel::Info, "App", "Online: {} request(s) abandoned at shutdown", abandoned);
    }
    m_onlineWorker.reset();
    // Cleared first so nothing can reach a provider being destroyed.
    online::SetOnlineProvider(nullptr);
    m_online.reset();
    Log(LogLevel::Info, "App", "Online subsystem shut down");
}

void Engine::RegisterOnlineCommand() {
    core::ConsoleSystem::Get().RegisterCommand("online", kOnlineCommandHelp, [this](const core::ConsoleArgs& args) {
        if (!m_onlineWorker) {
            return std::string("no online provider registered");
        }
        if (std::string usage = OnlineCommandUsageError(args); !usage.empty()) {
            return usage;
        }
        // The provider answers on the worker; the answer is shown at the
        // start of a later frame, never by holding this one.
        const std::string refusal = m_onlineWorker->Submit(
            [args](online::OnlineProvider& provider) { return RunOnlineCommand(&provider, args); },
            [this, command = CommandText(args)](const std::string& answer) { ShowOnlineAnswer(command, answer); });
        return refusal.empty() ? std::string("waiting for the online service; the answer follows") : refusal;
    });
}

void Engine::ShowOnlineAnswer(const std::string& command, const std::string& answer) {
    // A URL typed in a command may carry a password or a token; the log never does.
    Log(LogLevel::Info, "App", "{} -> {}", diagnostics::CommandLineForLog(command),
        diagnostics::CommandLineForLog(answer));
    if (m_screens == nullptr) {
        return;
    }
    auto* console = dynamic_cast<screens::DevConsoleScreen*>(m_screens->FindScreen(screens::kDevConsoleScreenId));
    if (console == nullptr) {
        return;
    }
    // One console line per line of the answer, as a command's reply shows.
    const std::string text = command + " -> " + answer;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t nl = std::min(text.find('\n', from), text.size());
        console->AddOutputLine(text.substr(from, nl - from));
        from = nl + 1;
    }
}

}  // namespace kavo::app
