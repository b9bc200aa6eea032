#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/diagnostics/crash_upload_stop.h"
#include "engine/diagnostics/crash_uploader.h"

namespace kavo::diagnostics {

/// One drain of crash reports to an endpoint, on a thread of its own so the
/// frame goes on meanwhile. It ends when every report was offered, at a stop
/// (`RequestStop`, `Stop` or the process's shutdown signal) or when its time
/// budget runs out; a request in flight is then cut off by a second thread
/// that watches for the stop. Reports not accepted stay on disk. When it ends
/// it logs "crash.drain: posted <n> report(s) to <url>", saying why when it
/// stopped early and how many reports it kept.
class CrashDrain {
public:
    /// The whole drain's bound: ample for a thousand reports to a working
    /// endpoint, a limit on one that takes every request and never answers.
    static constexpr std::chrono::seconds kDefaultBudget{600};

    struct Result {
        std::uint32_t posted = 0;   // accepted and deleted
        std::uint32_t kept = 0;     // offered or not, still on disk
        bool stopped = false;       // a stop request ended it early
        bool outOfTime = false;     // the budget ended it early
    };

    /// Starts at once. `url` is used as given and logged without user
    /// information and query.
    CrashDrain(std::string url, std::vector<core::PendingCrashReport> reports,
               std::chrono::milliseconds budget = kDefaultBudget);
    /// Stops the drain and waits for its threads.
    ~CrashDrain();
    CrashDrain(const CrashDrain&) = delete;
    CrashDrain& operator=(const CrashDrain&) = delete;

    /// Asks the drain to stop; returns at once.
    void RequestStop();
    /// True once the drain has ended (its result is logged).
    [[nodiscard]] bool IsDone() const;
    /// Waits for the end of the drain.
    Result Wait();
    /// `RequestStop`, then `Wait`.
    Result Stop();

private:
    void Work();
    void Watch();

    const std::string m_url;
    const std::vector<core::PendingCrashReport> m_reports;
    const std::chrono::milliseconds m_budget;
    core::CrashUploadStop m_stop;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    Result m_result;
    std::thread m_worker;
    std::thread m_watcher;
};

}  // namespace kavo::diagnostics
