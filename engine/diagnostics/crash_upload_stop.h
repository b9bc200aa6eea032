#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kavo::core {

/// What ends crash uploads early: a stop asked for by another thread, a
/// deadline, or the process's own stop request (a shutdown signal). The
/// uploader asks it before every attempt, waits on it between attempts, and
/// names how to end the request it has in flight, which another thread
/// (the drain's watcher) then ends.
class CrashUploadStop {
public:
    using Clock = std::chrono::steady_clock;

    explicit CrashUploadStop(Clock::time_point deadline = Clock::time_point::max()) : m_deadline(deadline) {}
    CrashUploadStop(const CrashUploadStop&) = delete;
    CrashUploadStop& operator=(const CrashUploadStop&) = delete;

    /// Asks the uploads to stop (any thread); a wait in progress ends at once.
    void Request();
    /// True once a stop was asked for, the process is stopping or the
    /// deadline passed.
    [[nodiscard]] bool ShouldStop() const;
    /// True once a stop was asked for or the process is stopping.
    [[nodiscard]] bool StopAsked() const;
    [[nodiscard]] bool DeadlinePassed() const;
    /// Waits up to `duration`; false when a stop came first.
    [[nodiscard]] bool Wait(std::chrono::milliseconds duration);

    /// The uploader's request in flight: `cancel` must be safe to call from
    /// another thread while the request runs. Cleared when the request ends.
    void SetInFlight(std::function<void()> cancel);
    void ClearInFlight();
    /// Runs the in-flight request's cancel, when there is one. Called by the
    /// watcher, never by the uploading thread; may wait for a connection
    /// attempt in progress, so it is not called on the main thread either.
    void CancelInFlight();

private:
    const Clock::time_point m_deadline;
    std::atomic<bool> m_requested{false};
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    std::mutex m_flightMutex;  // separate: a cancel may take a while
    std::function<void()> m_cancel;
};

}  // namespace kavo::core
