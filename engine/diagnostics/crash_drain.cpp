#include "engine/diagnostics/crash_drain.h"

#include <pthread.h>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/platform/signal_stack.h"
#include "engine/diagnostics/url_for_log.h"

namespace kavo::diagnostics {
namespace {

// How often the watcher looks for a stop; it bounds how long a stopped
// drain's request in flight goes on.
constexpr std::chrono::milliseconds kWatchPeriod{50};

}  // namespace

CrashDrain::CrashDrain(std::string url, std::vector<core::PendingCrashReport> reports,
                       std::chrono::milliseconds budget)
    : m_url(std::move(url)),
      m_reports(std::move(reports)),
      m_budget(budget),
      m_stop(core::CrashUploadStop::Clock::now() + budget) {
    m_worker = std::thread([this] { Work(); });
    m_watcher = std::thread([this] { Watch(); });
}

CrashDrain::~CrashDrain() {
    (void)Stop();
}

void CrashDrain::RequestStop() {
    m_stop.Request();
    m_wake.notify_all();
}

bool CrashDrain::IsDone() const {
    const std::lock_guard lock(m_mutex);
    return m_done;
}

CrashDrain::Result CrashDrain::Wait() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
    if (m_watcher.joinable()) {
        m_watcher.join();
    }
    const std::lock_guard lock(m_mutex);
    return m_result;
}

CrashDrain::Result CrashDrain::Stop() {
    RequestStop();
    return Wait();
}

void CrashDrain::Work() {
    pal::EnsureSignalStack();
    pthread_setname_np(pthread_self(), "CrashDrain");
    Result result;
    result.posted = core::CrashUploader::Drain(
        m_reports,
        [this](const core::PendingCrashReport& report) { return core::CrashUploader::UploadReport(m_url, report, m_stop); },
        [this] { return m_stop.ShouldStop(); });
    result.kept = static_cast<std::uint32_t>(m_reports.size()) - result.posted;
    result.stopped = m_stop.StopAsked();
    result.outOfTime = !result.stopped && m_stop.DeadlinePassed();

    std::string line = fmt::format("crash.drain: posted {} report(s) to {}", result.posted, UrlForLog(m_url));
    if (result.stopped) {
        line += fmt::format("; stopped, {} report(s) kept for the next drain", result.kept);
    } else if (result.outOfTime) {
        line += fmt::format("; out of its {} s, {} report(s) kept for the next drain",
                            std::chrono::duration_cast<std::chrono::seconds>(m_budget).count(), result.kept);
    }
    core::Log(core::LogLevel::Info, "Core", "{}", line);
    {
        const std::lock_guard lock(m_mutex);
        m_result = result;
        m_done = true;
    }
    m_wake.notify_all();
}

// Cuts off the request in flight once the drain is to stop, again at every
// period until the worker is done: a stop that comes just before a request
// starts finds nothing to cut the first time.
void CrashDrain::Watch() {
    pal::EnsureSignalStack();
    pthread_setname_np(pthread_self(), "CrashDrainWatch");
    std::unique_lock lock(m_mutex);
    while (!m_done) {
        m_wake.wait_for(lock, kWatchPeriod);
        if (!m_done && m_stop.ShouldStop()) {
            lock.unlock();
            m_stop.CancelInFlight();
            lock.lock();
        }
    }
}

}  // namespace kavo::diagnostics
