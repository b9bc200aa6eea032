#include "engine/core/jobs/job_system.h"

#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/platform/platform_thread.h"
#include "engine/core/platform/signal_stack.h"
#include "engine/core/platform/usable_cpus.h"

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

// A worker's last look before it sleeps. It takes the lock of every queue,
// even of those whose size hint reads empty (JobSystem::Submit says why), and
// notes whether it passed over jobs that still wait for their dependency.
struct LastLook {
    bool sawBlocked = false;
};

// The first job of `queue` that may run: the owner picks its newest, a
// thief the oldest.
bool TakeReady(JobQueue& queue, Job& out, LastLook* last, bool thief) {
    if (last == nullptr && queue.sizeHint.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    const QueueLock lock(queue, thief);
    const std::size_t size = queue.jobs.Size();
    for (std::size_t k = 0; k < size; ++k) {
        const std::size_t i = thief ? k : size - 1 - k;
        if (IsReady(queue.jobs.At(i))) {
            out = queue.jobs.Take(i);
            queue.sizeHint.store(queue.jobs.Size(), std::memory_order_relaxed);
            return true;
        }
    }
    if (last != nullptr && !queue.jobs.Empty()) {
        last->sawBlocked = true;
    }
    return false;
}

// One job for the thread with the given index: its own newest, else the
// oldest of the other queues, visited from the next index on.
bool TakeJob(const std::vector<std::unique_ptr<JobQueue>>& queues, std::uint32_t index, Job& out,
             LastLook* last) {
    const std::size_t queueCount = queues.size();
    if (queueCount == 0) {
        return false;
    }
    if (index >= queueCount) {
        index = 0;
    }
    if (TakeReady(*queues[index], out, last, false)) {
        return true;
    }
    for (std::size_t step = 1; step < queueCount; ++step) {
        if (TakeReady(*queues[(index + step) % queueCount], out, last, true)) {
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
        n = DefaultWorkerCount(pal::UsableCpuCount());
    }
    workerCount = n;
    queues.clear();
    for (std::uint32_t i = 0; i <= n; ++i) {
        queues.push_back(std::make_unique<JobQueue>());
    }
    sleepingWorkers.store(0, std::memory_order_relaxed);
    spinningWorkers.store(0, std::memory_order_relaxed);
    wakeTokens = 0;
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
        // next check under it, so no worker sleeps through the wake-up.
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
    // Idle workers sleep until woken, so a push that nobody looks at would
    // wait for the next submission. No wake-up is lost: a worker counts itself
    // in sleepingWorkers before its last look, and that look takes this
    // queue's lock. Either its look comes after the push above and finds the
    // job, or it counted itself before this thread took the lock, and the
    // load below sees it (or a wake-up already sent to it). While every
    // worker is busy, or already has a wake-up on its way, the load reads 0
    // and a submission costs no more than its push. A worker that still
    // spins will find the job itself (it stops spinning only to run a job,
    // then wakes a sleeper when it was the last spinner, or to make its last
    // look), so the submitter pays for a wake-up only when none spins.
    if (sleepingWorkers.load(std::memory_order_relaxed) > 0) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (spinningWorkers.load(std::memory_order_relaxed) == 0) {
            WakeOne();
        }
    }
    return done;
}

void JobSystem::WakeOne() {
    {
        std::lock_guard lock(idleLock);
        const std::uint32_t sleepers = sleepingWorkers.load(std::memory_order_relaxed);
        if (sleepers == 0) {
            return;
        }
        sleepingWorkers.store(sleepers - 1, std::memory_order_relaxed);
        ++wakeTokens;
    }
    idleCondition.notify_one();
}

void JobSystem::LeaveSleepers() {
    // A worker is counted either in sleepingWorkers or, once a wake-up was
    // sent for it, in wakeTokens; whoever leaves takes one of the two along.
    const std::uint32_t sleepers = sleepingWorkers.load(std::memory_order_relaxed);
    if (sleepers > 0) {
        sleepingWorkers.store(sleepers - 1, std::memory_order_relaxed);
    } else {
        --wakeTokens;
    }
}

bool JobSystem::TryRunOne(std::uint32_t index) {
    Job job;
    if (!TakeJob(queues, index, job, nullptr)) {
        return false;
    }
    RunJob(job);
    return true;
}

bool JobSystem::RestOrRunOne(std::uint32_t index) {
    {
        std::lock_guard lock(idleLock);
        sleepingWorkers.store(sleepingWorkers.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Counted as a sleeper first: a submitter that skips its wake-up because
    // this worker still spins is then sure to be seen by the look below.
    spinningWorkers.fetch_sub(1, std::memory_order_relaxed);
    Job job;
    LastLook last;
    const bool found = TakeJob(queues, index, job, &last);
    {
        std::unique_lock lock(idleLock);
        if (found) {
            // A wake-up sent meanwhile stays for another sleeper.
            LeaveSleepers();
        } else {
            const auto woken = [this] { return wakeTokens > 0 || !running.load(std::memory_order_acquire); };
            if (last.sawBlocked) {
                // Nothing signals when a dependency finishes: while jobs wait
                // for one, look again every little while.
                idleCondition.wait_for(lock, kIdleWait, woken);
            } else {
                idleCondition.wait(lock, woken);
            }
            if (wakeTokens > 0) {
                --wakeTokens;
            } else {
                LeaveSleepers();
            }
        }
    }
    if (found) {
        WakeIfLastSpinner();
        RunJob(job);
    }
    return found;
}

void JobSystem::StopSpinning() {
    spinningWorkers.fetch_sub(1, std::memory_order_relaxed);
    WakeIfLastSpinner();
}

void JobSystem::WakeIfLastSpinner() {
    // Submitters leave the wake-up to a spinning worker (see Submit). One
    // that now runs a job instead passes the wake-up on when no other worker
    // spins and jobs are still queued, so a burst still brings the sleepers
    // in, each waking the next, at the workers' cost rather than the
    // submitter's. The fence pairs with Submit's: a push whose submitter saw
    // this worker spinning is visible to the loads below.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (spinningWorkers.load(std::memory_order_relaxed) != 0 || sleepingWorkers.load(std::memory_order_relaxed) == 0) {
        return;
    }
    for (const auto& queue : queues) {
        if (queue->sizeHint.load(std::memory_order_relaxed) > 0) {
            WakeOne();
            return;
        }
    }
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
    pal::EnsureSignalStack();
    pal::SetCurrentThreadName("Worker " + std::to_string(index));
    unsigned idleRounds = 0;
    bool spinning = false;  // counted in spinningWorkers
    while (pool.running.load(std::memory_order_acquire)) {
        Job job;
        if (TakeJob(pool.queues, index, job, nullptr)) {
            if (spinning) {
                spinning = false;
                pool.StopSpinning();
            }
            RunJob(job);
            idleRounds = 0;
            continue;
        }
        if (!spinning) {
            spinning = true;
            pool.spinningWorkers.fetch_add(1, std::memory_order_relaxed);
        }
        // Work tends to come in bursts: right after running a job, look again
        // a few times, pausing in between, before going to sleep. A worker
        // that found nothing since its last sleep goes straight back to
        // sleep, so an idle pool costs nothing between submissions.
        if (idleRounds < kSpinRounds) {
            ++idleRounds;
            for (unsigned i = 0; i < kPausesPerRound; ++i) {
                CpuPause();
            }
            continue;
        }
        spinning = false;  // RestOrRunOne leaves the spinners
        if (pool.RestOrRunOne(index)) {
            idleRounds = 0;
        }
    }
    if (spinning) {
        pool.spinningWorkers.fetch_sub(1, std::memory_order_relaxed);
    }
    while (pool.TryRunOne(index)) {
    }
}

}  // namespace kavo::core
