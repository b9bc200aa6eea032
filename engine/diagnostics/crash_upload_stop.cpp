/*
 * Combines an explicit request, the process's stop flag and a deadline into one stop test, lets a
 * retry wait end early on it, and hands a cancel function from the uploading thread to another.
 */
#include "engine/diagnostics/crash_upload_stop.h"

#include <algorithm>

#include "engine/core/stop_request.h"

namespace kavo::core {
namespace {

// A shutdown signal only sets a flag; waits look at it this often.
constexpr std::chrono::milliseconds kSignalPoll{50};

}  // namespace

void CrashUploadStop::Request() {
    {
        // Setting the flag under the wait mutex keeps the notify from falling between a waiter's
        // test and its sleep.
        const std::lock_guard lock(m_waitMutex);
        m_requested.store(true);
    }
    m_wake.notify_all();
}

bool CrashUploadStop::ShouldStop() const {
    return StopAsked() || DeadlinePassed();
}

bool CrashUploadStop::StopAsked() const {
    return m_requested.load() || IsStopRequested();
}

bool CrashUploadStop::DeadlinePassed() const {
    return Clock::now() >= m_deadline;
}

bool CrashUploadStop::Wait(std::chrono::milliseconds duration) {
    const Clock::time_point end = std::min(Clock::now() + duration, m_deadline);
    std::unique_lock lock(m_waitMutex);
    while (!ShouldStop()) {
        const Clock::time_point now = Clock::now();
        if (now >= end) {
            return true;
        }
        m_wake.wait_for(lock, std::min<Clock::duration>(end - now, kSignalPoll));
    }
    return false;
}

void CrashUploadStop::SetInFlight(std::function<void()> cancel) {
    const std::lock_guard lock(m_flightMutex);
    m_cancel = std::move(cancel);
}

void CrashUploadStop::ClearInFlight() {
    const std::lock_guard lock(m_flightMutex);
    m_cancel = nullptr;
}

void CrashUploadStop::CancelInFlight() {
    // Held while the cancel runs, so ClearInFlight blocks until it returns and what the cancel
    // uses is not destroyed under it.
    const std::lock_guard lock(m_flightMutex);
    if (m_cancel) {
        m_cancel();
    }
}

}  // namespace kavo::core
