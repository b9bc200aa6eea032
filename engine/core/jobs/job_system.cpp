#include "engine/core/jobs/job_system.h"

#include <algorithm>
#include <span>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <system_error>

#include "engine/core/jobs/job_counter_pool.h"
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

// A steal of fewer jobs than this makes the worker pause before its next look.
constexpr std::size_t kFewStolen = 4;
constexpr unsigned kPausesAfterFewStolen = 256;

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

void Pause(unsigned pauses) {
    for (unsigned i = 0; i < pauses; ++i) {
        CpuPause();
    }
}

// Takes a queue lock, spinning briefly before blocking. Queue locks are held
// for a push or a pop only, so a short spin nearly always gets them; a thread
// that blocks in the mutex instead registers as a waiter, and then every
// unlock pays for a futex wake-up. Thieves back off exponentially between
// tries so that the owner is not crowded out of its own queue.
class QueueLock {
public:
    QueueLock(std::mutex& mutex, bool thief) : m_mutex(mutex) {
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

// A worker's last look before it sleeps. It takes both locks of every queue,
// even of those that look empty without them (JobSystem::Submit says why), and
// notes whether it passed over jobs that still wait for their dependency.
struct LastLook {
    bool sawBlocked = false;
};

// Most jobs one steal moves. A thief takes up to half of the jobs it finds,
// so that the owner and other thieves keep the rest, and at most this many:
// enough that a queue fed by one thread is visited a few dozen times less
// often than one job per visit would need, few enough that a burst of jobs
// still spreads over all workers.
constexpr std::size_t kMaxStealBatch = 32;

// True when the job waits for one of the jobs already taken in this batch:
// it becomes ready in the thief's queue once that one has run there.
bool WaitsOnBatch(const Job& job, const std::vector<Job>& batch) {
    if (!job.dependency) {
        return false;
    }
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        if (it->done == job.dependency) {
            return true;
        }
    }
    return false;
}

// Appends jobs to a queue. Only appenders and the ring's growth wait for
// each other here: thieves take the other lock (see JobDeque), so a thread
// that submits many small jobs is not held up by the workers taking them,
// nor by a thief that lost its CPU while holding the lock.
template <typename Jobs>
void PushAll(JobQueue& queue, Jobs&& jobs) {
    const QueueLock push(queue.pushLock, false);
    for (Job& job : jobs) {
        if (queue.jobs.Full()) {
            const QueueLock lock(queue.lock, false);
            queue.jobs.GrowIfFull();
        }
        queue.jobs.PushBack(std::move(job));
    }
}

// The owner's pick: the newest job of its own queue that may run. Taking
// the newest job moves the newest end, which appenders move too: a worker
// is the only appender of its queue, but queue 0 is shared by every thread
// that is not a worker, and those wait for each other's push lock.
bool TakeOwn(JobQueue& queue, bool sharedQueue, Job& out, LastLook* last) {
    if (last == nullptr && queue.jobs.Empty()) {
        return false;
    }
    std::unique_lock<std::mutex> push;
    if (sharedQueue || last != nullptr) {
        push = std::unique_lock(queue.pushLock);
    }
    const QueueLock lock(queue.lock, false);
    const std::size_t size = queue.jobs.Size();
    for (std::size_t k = 0; k < size; ++k) {
        const std::size_t i = size - 1 - k;
        if (IsReady(queue.jobs.At(i))) {
            out = queue.jobs.Take(i);
            return true;
        }
    }
    if (last != nullptr && !queue.jobs.Empty()) {
        last->sawBlocked = true;
    }
    return false;
}

// A thief's pick from another queue: the oldest jobs that may run, up to
// half of that queue and kMaxStealBatch, along with the jobs among them that
// wait only on another job of the batch. The oldest comes back to run now;
// the rest become the newest jobs of the thief's own queue, where the thief
// runs them next and other thieves can still reach them. Taking one job per
// visit instead would make every job cost a round of the victim's lock and
// of the cache lines its owner writes to submit: with one thread submitting
// many small jobs, the thieves would spend their time queueing for that lock
// and the submitter most of its time waiting for its own queue's memory.
// Returns how many jobs it took (0: none).
std::size_t Steal(JobQueue& victim, JobQueue& own, Job& out, LastLook* last) {
    if (last == nullptr && victim.jobs.Empty()) {
        return 0;
    }
    // Filled and emptied within one call, but kept for the thread so that a
    // steal allocates nothing. The two locks are never held together: the
    // batch sits here between them.
    thread_local std::vector<Job> batch;
    batch.clear();
    {
        std::unique_lock<std::mutex> push;
        if (last != nullptr) {
            push = std::unique_lock(victim.pushLock);
        }
        const QueueLock lock(victim.lock, true);
        const std::size_t size = victim.jobs.Size();
        const std::size_t max = std::min(std::max<std::size_t>(size / 2, 1), kMaxStealBatch);
        victim.jobs.TakeOldest(
            max,
            [](const Job& job, const std::vector<Job>& taken) {
                return IsReady(job) || WaitsOnBatch(job, taken);
            },
            batch);
        if (batch.empty()) {
            if (last != nullptr && size > 0) {
                last->sawBlocked = true;
            }
            return 0;
        }
    }
    out = std::move(batch.front());  // the oldest taken is always ready
    const std::size_t taken = batch.size();
    if (taken > 1) {
        PushAll(own, std::span(batch).subspan(1));
    }
    batch.clear();
    return taken;
}

// One job for the thread with the given index: its own newest, else a steal
// from the other queues, visited from the next index on. `stolen`, when
// given, receives how many jobs a steal took (0 for the thread's own job).
bool TakeJob(const std::vector<std::unique_ptr<JobQueue>>& queues, std::uint32_t index, Job& out,
             LastLook* last, std::size_t* stolen = nullptr) {
    const std::size_t queueCount = queues.size();
    if (queueCount == 0) {
        return false;
    }
    if (index >= queueCount) {
        index = 0;
    }
    JobQueue& own = *queues[index];
    if (TakeOwn(own, index == 0, out, last)) {
        return true;
    }
    for (std::size_t step = 1; step < queueCount; ++step) {
        if (const std::size_t taken = Steal(*queues[(index + step) % queueCount], own, out, last); taken > 0) {
            if (stolen != nullptr) {
                *stolen = taken;
            }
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
    // Pool memory: the counter usually dies on another thread (see
    // JobCounterPool), and one is made for every submission.
    auto done = std::allocate_shared<JobCounter>(JobCounterAllocator<JobCounter>{});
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
    Job job{std::move(work), done, std::move(dependency)};
    PushAll(*queues[index], std::span(&job, 1));
    // Idle workers sleep until woken, so a push that nobody looks at would
    // wait for the next submission. No wake-up is lost: a worker counts itself
    // in sleepingWorkers before its last look, and that look takes this
    // queue's push lock. Either its look comes after the push above and finds
    // the job, or it counted itself before this thread took the lock, and the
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
        if (!queue->jobs.Empty()) {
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
        std::size_t stolen = 0;
        if (TakeJob(pool.queues, index, job, nullptr, &stolen)) {
            if (spinning) {
                spinning = false;
                pool.StopSpinning();
            }
            RunJob(job);
            idleRounds = 0;
            // A steal that found only a job or two means the workers take
            // jobs faster than they are submitted. Coming straight back
            // would not run them any sooner, only make the submitter pay
            // for one more visit to its queue per job; after a pause the
            // next visit finds (and takes) several.
            if (stolen > 0 && stolen < kFewStolen) {
                Pause(kPausesAfterFewStolen);
            }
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
            Pause(kPausesPerRound);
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
