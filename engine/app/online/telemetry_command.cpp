#include "engine/app/online/telemetry_command.h"

#include <fmt/format.h>

#include "engine/diagnostics/telemetry.h"
#include "engine/diagnostics/telemetry_consent.h"

namespace kavo::app {

namespace {

using diagnostics::Telemetry;

std::string SwitchTelemetry(const std::string& savedDir, bool enabled) {
    Telemetry::Get().SetEnabled(enabled);
    const char* state = enabled ? "enabled" : "disabled";
    // The reply claims persistence only when the file was really written.
    if (!diagnostics::SaveTelemetryConsent(savedDir, enabled)) {
        return fmt::format("telemetry {}: could not write the consent file; the choice holds for this run only", state);
    }
    return fmt::format("telemetry {} (consent persisted)", state);
}

std::string RecordManualEvent(const core::ConsoleArgs& args) {
    if (args.size() < 2) {
        return "usage: telemetry event <name> [category]";
    }
    const std::string& name = args[1];
    const std::string category = args.size() >= 3 ? args[2] : "manual";
    const bool recorded = Telemetry::Get().Record(name, category, nlohmann::json::object());
    return fmt::format("event '{}' [{}] {}", name, category,
                       recorded ? "recorded" : "dropped (disabled or sampled out)");
}

std::string FlushEvents(const std::string& savedDir) {
    Telemetry& telemetry = Telemetry::Get();
    const std::string path = diagnostics::TelemetryEventsPath(savedDir);
    const std::int32_t count = telemetry.GetBufferedCount();
    if (!telemetry.Flush(path)) {
        return "flush failed: " + path;
    }
    return fmt::format("flushed {} event(s) to {}", count, path);
}

}  // namespace

std::string RunTelemetryCommand(const std::string& savedDir, const core::ConsoleArgs& args) {
    const std::string sub = args.empty() ? std::string() : args[0];
    if (sub == "enable" || sub == "disable") {
        return SwitchTelemetry(savedDir, sub == "enable");
    }
    if (sub == "event") {
        return RecordManualEvent(args);
    }
    if (sub == "flush") {
        return FlushEvents(savedDir);
    }
    const Telemetry& telemetry = Telemetry::Get();
    return fmt::format("telemetry enabled={}, {} event(s) in ring", telemetry.IsEnabled(),
                       telemetry.GetBufferedCount());
}

}  // namespace kavo::app
