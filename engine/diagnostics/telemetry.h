#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace kavo::diagnostics {

/// Where the engine appends its events: `savedDir` + "/Telemetry/events.ndjson".
[[nodiscard]] std::string TelemetryEventsPath(std::string_view savedDir);

/// One recorded event.
struct TelemetryEvent {
    std::string name;            // dotted lower case, e.g. "engine.boot"
    std::string category;        // "engine" for the engine's events, "manual" from the console
    std::int64_t timestamp = 0;  // 100-ns ticks since 1970-01-01 UTC
    nlohmann::json properties;   // always an object
};

/// The process-wide, local-only event recorder: events wait in a ring of at
/// most 1024 (the oldest is dropped first) and are appended to an NDJSON file
/// by Flush. Every operation takes one lock, so any thread may call it; file
/// work in Flush runs outside the lock.
class Telemetry {
public:
    static constexpr std::uint32_t kCapacity = 1024;

    /// The instance, created on first use and destroyed at process exit.
    static Telemetry& Get();

    Telemetry() = default;
    Telemetry(const Telemetry&) = delete;
    Telemetry& operator=(const Telemetry&) = delete;

    /// Stores the event (properties are moved in). False when telemetry is
    /// disabled or the category's sample rate dropped the event.
    bool Record(std::string_view name, std::string_view category, nlohmann::json properties);

    /// Switches recording on or off. Switching off also drops every buffered
    /// event, so nothing recorded is written after consent is withdrawn.
    void SetEnabled(bool enabled);
    [[nodiscard]] bool IsEnabled() const;

    /// Events waiting in the ring.
    [[nodiscard]] std::int32_t GetBufferedCount() const;

    /// Keeps a share of a category's events: 0 or less drops all, 1 or more
    /// keeps all; between, a per-category generator decides reproducibly.
    void SetSampleRate(std::string_view category, float rate);

    /// Appends every buffered event to the file, one compact JSON object per
    /// line, oldest first, and empties the ring. True when there was nothing
    /// to write (the file is not touched) or everything was written; false,
    /// with a warning, when the file cannot be opened or written, and the
    /// events go back into the ring (unless telemetry was switched off
    /// meanwhile).
    [[nodiscard]] bool Flush(std::string_view path);

    /// "engine.boot" with the platform and version.
    bool RecordEngineBoot(std::string_view version, std::string_view platform);
    /// "engine.heartbeat" with the whole session seconds and the frame count.
    bool RecordHeartbeat(std::uint64_t sessionSeconds, std::uint64_t frameCount);
    /// "save.commit" with the save's kind and name.
    bool RecordSaveCommit(std::string_view kind, std::string_view name);

private:
    void PutBack(std::deque<TelemetryEvent>& events);

    mutable std::mutex m_mutex;
    std::deque<TelemetryEvent> m_ring;  // oldest at the front
    std::unordered_map<std::string, float> m_sampleRates;
    std::unordered_map<std::string, std::uint64_t> m_samplerStates;
    bool m_enabled = true;
};

}  // namespace kavo::diagnostics
