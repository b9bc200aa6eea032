#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavo::online {

/// Ends requests that outlive their whole-request deadline. The client's
/// own time-outs apply to each wait for data, so a backend that trickles a
/// byte now and then would otherwise hold a request, and the main thread,
/// for ever. One process-wide thread checks the deadlines every 100 ms while
/// requests are in flight and sleeps otherwise.
class RequestWatchdog {
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t;

    /// The one watchdog, started on first use and stopped at process exit.
    static RequestWatchdog& Get();

    RequestWatchdog();
    ~RequestWatchdog();
    RequestWatchdog(const RequestWatchdog&) = delete;
    RequestWatchdog& operator=(const RequestWatchdog&) = delete;

    /// Runs `onExpiry` once, on the watchdog's thread, if the request is
    /// still watched at `deadline`. The action must be safe to call while the
    /// request runs (it typically shuts the request's socket down).
    [[nodiscard]] Id Watch(Clock::time_point deadline, std::function<void()> onExpiry);
    /// Stops watching; after it returns the action is not running and never
    /// will. True when the action ran.
    bool Unwatch(Id id);

private:
    struct Entry {
        Id id = 0;
        Clock::time_point deadline;
        std::function<void()> onExpiry;
        bool fired = false;
    };
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Entry> m_entries;
    Id m_nextId = 1;
    bool m_parked = false;  // waiting for a first entry rather than ticking
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace kavo::online
