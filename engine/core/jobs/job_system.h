#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/jobs/job_counter.h"
#include "engine/core/jobs/job_deque.h"

namespace kavo::core {

/// One thread's job queue. Each sits on its own cache lines so that queues of
/// different threads never share one. The locks guard only pushes and pops,
/// never a job's work.
struct alignas(64) JobQueue {
    /// Taken by whoever appends (the owner; for queue 0 any thread that is
    /// not a worker), and by the owner's pick, which may take the newest job.
    std::mutex pushLock;
    /// Taken by every pick and by the ring's growth; appenders need it only
    /// to grow the ring, so thieves never hold up a submission.
    alignas(64) std::mutex lock;
    /// On lines of its own: the appender reads where the ring is at every
    /// push, and should not have to fetch that from a thief holding `lock`.
    alignas(64) JobDeque jobs;
};

/// The process-wide worker pool with one queue per thread and work stealing.
/// A thread pushes onto its own queue and runs its newest job first; a thread
/// whose queue is empty takes the oldest jobs of another queue (a few at a
/// time, into its own queue, running the oldest first). Queue 0 belongs
/// to every thread that is not a worker. A job may name another job's counter
/// as its dependency and is not run before that counter reaches 0.
class JobSystem {
public:
    /// The process-wide pool; destroying it at process exit stops it.
    [[nodiscard]] static JobSystem& Get();

    ~JobSystem();
    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;

    /// Starts n workers (0: hardware threads - 1, at least 1) and makes the
    /// calling thread a queue-0 thread. Does nothing when already started.
    void Start(std::uint32_t workerCount);

    /// Lets the workers run what they can still reach, joins them and destroys
    /// the queues with any job left (never run; its counter stays 1). Does
    /// nothing when not started. Callers finish their waits first.
    void Stop();

    /// Queues the work on the calling thread's queue, to run once the
    /// dependency (when given) has reached 0; returns the job's counter.
    /// On a stopped pool the work runs at once on the calling thread when its
    /// dependency allows, and is otherwise dropped with an error line.
    [[nodiscard]] std::shared_ptr<JobCounter> Submit(std::function<void()> work,
                                                     std::shared_ptr<JobCounter> dependency = {});

    /// Runs at most one job for the thread with the given job-system index:
    /// its own newest job first, else the oldest job of another queue, taken
    /// along with a few more of that queue's oldest (up to half of them)
    /// that move to the calling thread's queue. A job still waiting for its
    /// dependency keeps its place and is passed over. True when a job ran.
    bool TryRunOne(std::uint32_t index);

    /// Waits for a counter by running queued jobs (yielding when there is none)
    /// until it reaches 0. False when the pool is not running, in which case
    /// an unfinished counter would never finish and the wait gives up.
    bool Wait(const std::shared_ptr<JobCounter>& counter);

    /// Number of workers; 0 when not started.
    [[nodiscard]] std::uint32_t GetWorkerCount() const { return workerCount; }
    /// True between Start and Stop.
    [[nodiscard]] bool IsStarted() const { return started.load(std::memory_order_acquire); }
    /// The calling thread's job-system index: 0 unless it is a worker.
    [[nodiscard]] static std::uint32_t GetThreadIndex();
    /// The count Start(0) picks for the given count of CPUs the process may
    /// use (pal::UsableCpuCount): one is left for the calling thread.
    [[nodiscard]] static std::uint32_t DefaultWorkerCount(std::uint32_t hardwareThreads);

    /// Body of each worker thread.
    static void WorkerLoop(JobSystem& pool, std::uint32_t index);

    /// How often an idle worker looks again while a queued job waits for its
    /// dependency. With no such job an idle worker sleeps until a submission
    /// (or Stop) wakes it.
    static constexpr std::chrono::microseconds kIdleWait{100};

private:
    JobSystem() = default;

    /// The last look of a worker about to sleep, then the sleep itself; runs
    /// the job the look found instead of sleeping. True when a job ran.
    bool RestOrRunOne(std::uint32_t index);
    /// Sends a wake-up to one counted sleeper, if one is left.
    void WakeOne();
    /// Drops one worker from the sleepers once it is awake; idleLock held.
    void LeaveSleepers();
    /// A spinning worker that found a job leaves the spinners.
    void StopSpinning();
    /// Wakes a sleeper when no worker spins any more.
    void WakeIfLastSpinner();

    std::vector<std::thread> workers;
    std::vector<std::unique_ptr<JobQueue>> queues;  // index 0 is for non-workers
    std::uint32_t workerCount = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> started{false};
    // Workers write these as they fall asleep and wake; every Submit reads
    // the members above, which so keep a cache line of their own.
    alignas(64) std::condition_variable idleCondition;
    std::mutex idleLock;
    // Workers that counted themselves before their last look and may now be
    // asleep, less those a wake-up has already been sent to. Changed under
    // idleLock; Submit reads it without the lock to skip the wake-up.
    alignas(64) std::atomic<std::uint32_t> sleepingWorkers{0};
    // Workers looking for work between jobs, before they count as sleepers.
    alignas(64) std::atomic<std::uint32_t> spinningWorkers{0};
    // Wake-ups sent and not yet taken by a sleeper; guarded by idleLock.
    std::uint32_t wakeTokens = 0;
};

}  // namespace kavo::core
