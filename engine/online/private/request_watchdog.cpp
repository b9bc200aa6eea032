#include "engine/online/private/request_watchdog.h"

#include <algorithm>
#include <utility>

#include <pthread.h>

#include "engine/core/platform/signal_stack.h"

namespace kavo::online {
namespace {

constexpr std::chrono::milliseconds kTick{100};

}  // namespace

RequestWatchdog& RequestWatchdog::Get() {
    static RequestWatchdog watchdog;
    return watchdog;
}

RequestWatchdog::RequestWatchdog() : m_thread([this] { Run(); }) {}

RequestWatchdog::~RequestWatchdog() {
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

RequestWatchdog::Id RequestWatchdog::Watch(Clock::time_point deadline, std::function<void()> onExpiry) {
    const std::lock_guard lock(m_mutex);
    const Id id = m_nextId++;
    m_entries.push_back(Entry{id, deadline, std::move(onExpiry), false});
    // Back-to-back requests find the thread ticking and cost no wake-up.
    if (m_parked) {
        m_wake.notify_one();
    }
    return id;
}

bool RequestWatchdog::Unwatch(Id id) {
    // The action runs under the mutex, so once this lock is held it is
    // either finished or will never start.
    const std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
    if (found == m_entries.end()) {
        return false;
    }
    const bool fired = found->fired;
    m_entries.erase(found);
    return fired;
}

void RequestWatchdog::Run() {
    // The expiry actions run here: a fault in one, a stack overflow
    // included, is reported like a fault on any other engine thread.
    pal::EnsureSignalStack();
    pthread_setname_np(pthread_self(), "OnlineWatchdog");
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_entries.empty()) {
            m_parked = true;
            m_wake.wait(lock, [this] { return m_quit || !m_entries.empty(); });
            m_parked = false;
            continue;
        }
        m_wake.wait_for(lock, kTick, [this] { return m_quit; });
        const Clock::time_point now = Clock::now();
        for (Entry& entry : m_entries) {
            if (!entry.fired && entry.deadline <= now) {
                entry.fired = true;
                entry.onExpiry();
            }
        }
    }
}

}  // namespace kavo::online
