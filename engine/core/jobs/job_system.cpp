#include "engine/core/jobs/job_system.h"

#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/platform/platform_thread.h"

namespace kavo::core {
namespace {

thread_local std::uint32_t t_jobSystemIndex = 0;

// Empty looks an idle worker takes before it sleeps on the idle condition.
constexpr unsigned kSpinRounds = 64;
constexpr unsigned kPausesPerRound = 64;

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Takes a queue lock, spinning briefly before blocking. Queue locks are held
// for a push or a pop only, so a short spin nearly always gets them; a thread
// that blocks in the mutex instead registers as a waiter, and then every
// unlock by the queue's owner pays for a futex wake-up, which throttles the
// submitting thread most when many thieves visit its queue. Thieves back off
// exponentially between tries so that the owner, whose pushes feed everyone,
// is not crowded out of its own queue.
class QueueLock {
public:
    QueueLock(JobQueue& queue, bool thief) : m_mutex(queue.lock) {
        unsigned pauses = 1;
        for (unsigned i = 0; i < kLockTries; ++i) {
            if (m_mutex.try_lock()) {
                return;
            }
            for (unsigned p = 0; p < pauses; ++p) {
                CpuPause();
            }
            if (thief && pauses < kMaxThiefPauses) {
                pauses *= 2;
            }
        }
        m_mutex.lock();
    }
    ~QueueLock() { m_mutex.unlock(); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    static constexpr unsigned kLockTries = 128;
    static constexpr unsigned kMaxThiefPauses = 64;
    std::mutex& m_mutex;
};

bool IsReady(const Job& job) {
    return !job.dependency || job.dependency->IsDone();
}

// Runs a job taken out of its queue (no queue lock held, so the work may
// submit to any queue, its own included) and marks it done.
void RunJob(Job& job) {
    job.work();
    job.done->count.fetch_sub(1, std::memory_order_acq_rel);
}

// A job waiting for its dependency keeps its place in the queue and the pick
// moves on to the next job in the same direction. Stopping at the first
// blocked job instead would hide every job behind it: one job waiting on a
// slow (or never finishing) dependency at the front of queue 0 would keep all
// other main-thread jobs away from the workers, and a worker whose newest job
// waits on an older job of its own queue would spin without ever reaching it.

// The owner's pick: its newest job that may run.
bool TakeNewest(JobQueue& queue, Job& out) {
    if (queue.sizeHint.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    const QueueLock lock(queue, false);
    for (std::size_t i = queue.jobs.Size(); i-- > 0;) {
        if (IsReady(queue.jobs.At(i))) {
            out = queue.jobs.Take(i);
            queue.sizeHint.store(queue.jobs.Size(), std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

// A thief's pick: the oldest job that may run.
bool TakeOldest(JobQueue& queue, Job& out) {
    if (queue.sizeHint.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    const QueueLock lock(queue, true);
    for (std::size_t i = 0; i < queue.jobs.Size(); ++i) {
        if (IsReady(queue.jobs.At(i))) {
            out = queue.jobs.Take(i);
            queue.sizeHint.store(queue.jobs.Size(), std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

}  // namespace

JobSystem& JobSystem::Get() {
    static JobSystem pool;
    return pool;
}

JobSystem::~JobSystem() {
    Stop();
}

std::uint32_t JobSystem::GetThreadIndex() {
    return t_jobSystemIndex;
}

std::uint32_t JobSystem::DefaultWorkerCount(std::uint32_t hardwareThreads) {
    return hardwareThreads > 2 ? hardwareThreads - 1 : 1;
}

void JobSystem::Start(std::uint32_t n) {
    if (started.load(std::memory_order_acquire)) {
        return;
    }
    if (n == 0) {
        n = DefaultWorkerCount(std::thread::hardware_concurrency());
    }
    workerCount = n;
    queues.clear();
    for (std::uint32_t i = 0; i <= n; ++i) {
        queues.push_back(std::make_unique<JobQueue>());
    }
    running.store(true, std::memory_order_release);
    workers.reserve(n);
    for (std::uint32_t i = 1; i <= n; ++i) {
        try {
            workers.emplace_back(&JobSystem::WorkerLoop, std::ref(*this), i);
        } catch (const std::system_error& e) {
            // Run with the workers that did start. The queues of the missing
            // ones stay (empty: only their owner would push to them), because
            // the running workers already read the queue list.
            Log(LogLevel::Error, "Jobs", "Failed to start job worker {}: {}", i, e.what());
            workerCount = i - 1;
            break;
        }
    }
    t_jobSystemIndex = 0;
    started.store(true, std::memory_order_release);
}

void JobSystem::Stop() {
    if (!started.load(std::memory_order_acquire)) {
        return;
    }
    running.store(false, std::memory_order_release);
    {
        // Taking the idle lock once orders the store above before any worker's
        // next predicate check, so no worker sleeps through the wake-up.
        std::lock_guard lock(idleLock);
    }
    idleCondition.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
    workers.clear();
    queues.clear();
    workerCount = 0;
    started.store(false, std::memory_order_release);
}

std::shared_ptr<JobCounter> JobSystem::Submit(std::function<void()> work, std::shared_ptr<JobCounter> dependency) {
    auto done = std::make_shared<JobCounter>();
    if (!started.load(std::memory_order_acquire)) {
        if (dependency && !dependency->IsDone()) {
            Log(LogLevel::Error, "Jobs",
                "Job dropped: submitted to a stopped job system with an unfinished dependency");
            return done;
        }
        Job job{std::move(work), done, {}};
        RunJob(job);
        return done;
    }
    std::uint32_t index = t_jobSystemIndex;
    if (index >= queues.size()) {
        index = 0;
    }
    JobQueue& queue = *queues[index];
    {
        const QueueLock lock(queue, false);
        queue.jobs.PushBack(Job{std::move(work), done, std::move(dependency)});
        queue.sizeHint.store(queue.jobs.Size(), std::memory_order_relaxed);
    }
    // A signal with nobody waiting does nothing, so skip the call (and its
    // cache traffic) while every worker is busy. A signal never ends an idle
    // wait early either (only Stop does), so once one has gone out, further
    // ones before a worker starts a new wait would only cost the submitter a
    // futex wake-up each: a burst of submissions signals once.
    if (sleepingWorkers.load(std::memory_order_relaxed) > 0 && !signalPending.load(std::memory_order_relaxed) &&
        !signalPending.exchange(true, std::memory_order_relaxed)) {
        idleCondition.notify_one();
    }
    return done;
}

bool JobSystem::TryRunOne(std::uint32_t index) {
    const std::size_t queueCount = queues.size();
    if (queueCount == 0) {
        return false;
    }
    if (index >= queueCount) {
        index = 0;
    }
    Job job;
    if (TakeNewest(*queues[index], job)) {
        RunJob(job);
        return true;
    }
    for (std::size_t step = 1; step < queueCount; ++step) {
        if (TakeOldest(*queues[(index + step) % queueCount], job)) {
            RunJob(job);
            return true;
        }
    }
    return false;
}

bool JobSystem::Wait(const std::shared_ptr<JobCounter>& counter) {
    if (!counter) {
        return true;
    }
    const std::uint32_t index = t_jobSystemIndex;
    while (!counter->IsDone()) {
        if (!started.load(std::memory_order_acquire)) {
            return false;
        }
        if (!TryRunOne(index)) {
            std::this_thread::yield();
        }
    }
    return true;
}

void JobSystem::WorkerLoop(JobSystem& pool, std::uint32_t index) {
    t_jobSystemIndex = index;
    pal::SetCurrentThreadName("Worker " + std::to_string(index));
    unsigned idleRounds = 0;
    while (pool.running.load(std::memory_order_acquire)) {
        if (pool.TryRunOne(index)) {
            idleRounds = 0;
            continue;
        }
        // Work tends to come in bursts: right after running a job, look again
        // a few times, pausing in between, before going to sleep. A worker
        // that found nothing since its last sleep goes straight back to
        // sleep, so an idle pool costs no more than its polling.
        if (idleRounds < kSpinRounds) {
            ++idleRounds;
            for (unsigned i = 0; i < kPausesPerRound; ++i) {
                CpuPause();
            }
            continue;
        }
        // Poll at least every 100 microseconds; only Stop ends the wait early.
        std::unique_lock lock(pool.idleLock);
        pool.sleepingWorkers.fetch_add(1, std::memory_order_relaxed);
        pool.signalPending.store(false, std::memory_order_relaxed);
        pool.idleCondition.wait_until(lock, std::chrono::steady_clock::now() + kIdleWait,
                                      [&pool] { return !pool.running.load(std::memory_order_acquire); });
        pool.sleepingWorkers.fetch_sub(1, std::memory_order_relaxed);
    }
    while (pool.TryRunOne(index)) {
    }
}

}  // namespace kavo::core
