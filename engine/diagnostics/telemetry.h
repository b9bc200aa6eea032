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

/// How a flush ended: how many events landed in the file, how many wait for
/// the next flush, and why not all of them were written.
struct TelemetryFlushResult {
    std::int32_t written = 0;  // whole lines appended to the file
    std::int32_t kept = 0;     // back in the ring for the next flush
    std::int32_t dropped = 0;  // dropped unwritten: consent withdrawn (by this or another process)
    std::string failure;       // empty when nothing failed; else the cause ("disk full", ...)

    [[nodiscard]] bool Ok() const { return failure.empty(); }
    explicit operator bool() const { return Ok(); }
};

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
    /// The events file's limit: a flush that would take it past this first
    /// renames it to "<file>.1" (replacing the one before), so the events of
    /// one Saved folder hold at most about twice this on disk.
    static constexpr std::uint64_t kMaxEventsFileBytes = 8ull * 1024 * 1024;
    /// How long a flush waits for another process's flush of the same file:
    /// an append holds the lock for milliseconds, and a flush at shutdown
    /// must not hold a stop request up.
    static constexpr std::uint32_t kFileLockWaitMs = 1000;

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

    /// Reads the consent file of `savedDir` again before each flush when it
    /// changed since it was last read or written here (another process, or
    /// another window, may have withdrawn it): a file that now says no
    /// switches recording off and drops the buffer unwritten.
    void WatchConsent(std::string_view savedDir);
    /// Notes that this process wrote the consent file, so its own write is
    /// not taken for another process's change.
    void NoteConsentWritten();

    /// Appends every buffered event to the file (mode 0600, its folder made
    /// 0700), one compact JSON object per line, oldest first, under a lock on
    /// the file shared with other processes. Only whole lines stay in the
    /// file: a write cut short (a full disk) is cut back to its last whole
    /// line, the events written are counted and only the rest go back into
    /// the ring (unless telemetry was switched off meanwhile). Nothing to
    /// write leaves the file untouched. A file past `kMaxEventsFileBytes` is
    /// rotated first. A failure logs one warning naming its cause.
    [[nodiscard]] TelemetryFlushResult Flush(std::string_view path);

    /// "engine.boot" with the platform and version.
    bool RecordEngineBoot(std::string_view version, std::string_view platform);
    /// "engine.heartbeat" with the whole session seconds and the frame count.
    bool RecordHeartbeat(std::uint64_t sessionSeconds, std::uint64_t frameCount);
    /// "save.commit" with the save's kind and name.
    bool RecordSaveCommit(std::string_view kind, std::string_view name);

private:
    void PutBack(std::deque<TelemetryEvent>& events);
    /// Re-reads the consent file when it changed; false when it now says no.
    [[nodiscard]] bool ConsentStillGiven();

    mutable std::mutex m_mutex;
    std::deque<TelemetryEvent> m_ring;  // oldest at the front
    std::unordered_map<std::string, float> m_sampleRates;
    std::unordered_map<std::string, std::uint64_t> m_samplerStates;
    bool m_enabled = true;
    std::string m_consentDir;    // empty: no consent file to watch
    std::string m_consentStamp;  // identity of the consent file version last read or written
};

}  // namespace kavo::diagnostics
