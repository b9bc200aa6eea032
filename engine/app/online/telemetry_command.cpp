/*
 * Turns the words typed after the telemetry console command into calls on the process-wide
 * Telemetry instance and a one-line reply. The first word picks a helper that switches consent,
 * records one event or flushes the ring to a file under savedDir. The helpers keep no state of
 * their own, so what one command changes is seen by the next through that shared instance.
 */
#include "engine/app/online/telemetry_command.h"

#include <fmt/format.h>

#include "engine/diagnostics/telemetry.h"
#include "engine/diagnostics/telemetry_consent.h"

namespace kavo::app {

namespace {

using diagnostics::Telemetry;

// The running instance is switched before the file is written, so a failed save still leaves the
// choice in force for this process.
std::string SwitchTelemetry(const std::string& savedDir, bool enabled) {
    Telemetry::Get().SetEnabled(enabled);
    const char* state = enabled ? "enabled" : "disabled";
    // Noted by the write itself, so this process's own choice is not read
    // back as another's at the next flush.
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
    // The event carries an empty JSON object as its payload; a false return is reported to the
    // user as a drop.
    const bool recorded = Telemetry::Get().Record(name, category, nlohmann::json::object());
    return fmt::format("event '{}' [{}] {}", name, category,
                       recorded ? "recorded" : "dropped (disabled or sampled out)");
}

std::string FlushEvents(const std::string& savedDir) {
    Telemetry& telemetry = Telemetry::Get();
    const std::string path = diagnostics::TelemetryEventsPath(savedDir);
    const diagnostics::TelemetryFlushResult result = telemetry.Flush(path);
    // Tested before Ok(), so withdrawn consent gets its own reply whatever the result says about
    // failure.
    if (result.dropped > 0) {
        return fmt::format("flush: consent was withdrawn; {} event(s) dropped unwritten", result.dropped);
    }
    if (!result.Ok()) {
        // What landed is counted: a retry writes only the rest.
        return fmt::format("flush failed: {} of {} event(s) written to {}, {} kept for the next flush: {}",
                           result.written, result.written + result.kept, path, result.kept, result.failure);
    }
    return fmt::format("flushed {} event(s) to {}", result.written, path);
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
    // An empty line or an unknown word ends here and changes nothing.
    const Telemetry& telemetry = Telemetry::Get();
    return fmt::format("telemetry enabled={}, {} event(s) in ring", telemetry.IsEnabled(),
                       telemetry.GetBufferedCount());
}

}  // namespace kavo::app
