// The engine's crash reporter and telemetry: the reporter and the consent
// and boot event at start-up, the heartbeat once a minute, the shutdown
// event and the flush at teardown.
#include "engine/app/build_info.h"
#include "engine/app/engine.h"
#include "engine/app/online/telemetry_command.h"
#include "engine/core/console/console_system.h"
#include "engine/core/engine_version.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_time.h"
#include "engine/diagnostics/crash_reporter.h"
#include "engine/diagnostics/telemetry.h"
#include "engine/diagnostics/telemetry_consent.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;
using diagnostics::Telemetry;

namespace {

constexpr double kHeartbeatPeriodSeconds = 60.0;

}  // namespace

void Engine::StartCrashReporter() {
    // Installing also warns about reports of earlier runs and registers
    // "crash.list" and "crash.drain".
    diagnostics::CrashReporter::SetDumpDirectory(m_savedDir + "/Crashes");
    (void)diagnostics::CrashReporter::Install();
}

void Engine::StartTelemetry() {
    // The start time also serves as the time of the last heartbeat, so the
    // first heartbeat comes a minute after start-up.
    m_startTime = pal::GetTimeSeconds();
    m_lastHeartbeatTime = m_startTime;
    if (const std::optional<bool> consent = diagnostics::ApplyTelemetryConsent(m_savedDir, true)) {
        Log(LogLevel::Info, "App", "Telemetry consent: {} (persisted)", *consent ? "granted" : "declined");
    } else {
        Log(LogLevel::Info, "App", "Telemetry consent: not yet asked (defaulting to enabled)");
    }
    Telemetry& telemetry = Telemetry::Get();
    telemetry.RecordEngineBoot(core::GetEngineVersionString(), kPlatformName);
    Log(LogLevel::Info, "App", "Telemetry live: enabled={}, {} event(s) in ring", telemetry.IsEnabled(),
        telemetry.GetBufferedCount());
}

void Engine::RecordTelemetryHeartbeat() {
    const double now = pal::GetTimeSeconds();
    if (now - m_lastHeartbeatTime < kHeartbeatPeriodSeconds) {
        return;
    }
    m_lastHeartbeatTime = now;
    Telemetry::Get().RecordHeartbeat(static_cast<std::uint64_t>(now - m_startTime), m_frameCount);
}

void Engine::FlushTelemetryAtShutdown() {
    if (m_startTime <= 0.0) {
        return;  // start-up never reached telemetry
    }
    Telemetry& telemetry = Telemetry::Get();
    const auto sessionSeconds = static_cast<std::uint64_t>(pal::GetTimeSeconds() - m_startTime);
    telemetry.Record("engine.shutdown", "engine", {{"sessionSeconds", sessionSeconds}});
    const std::string path = diagnostics::TelemetryEventsPath(m_savedDir);
    const diagnostics::TelemetryFlushResult result = telemetry.Flush(path);
    if (result.Ok() && result.dropped == 0) {
        Log(LogLevel::Info, "App", "Telemetry flushed {} event(s) to {}", result.written, path);
    } else if (!result.Ok()) {
        Log(LogLevel::Warning, "App", "Telemetry flush at shutdown: {} event(s) written to {}, {} lost: {}",
            result.written, path, result.kept, result.failure);
    }
}

void Engine::RegisterTelemetryCommand() {
    core::ConsoleSystem::Get().RegisterCommand(
        "telemetry", kTelemetryCommandHelp,
        [this](const core::ConsoleArgs& args) { return RunTelemetryCommand(m_savedDir, args); });
}

}  // namespace kavo::app
