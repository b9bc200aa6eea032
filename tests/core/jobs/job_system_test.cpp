#include "engine/core/jobs/job_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/platform/usable_cpus.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

using namespace std::chrono_literals;

// Polls without helping, so only workers can run jobs. False on timeout.
bool PollDone(const std::shared_ptr<JobCounter>& counter, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!counter->IsDone()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50us);
    }
    return true;
}

bool SpinUntil(const std::atomic<bool>& flag, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

class JobSystemTest : public ::testing::Test {
protected:
    void TearDown() override { JobSystem::Get().Stop(); }
    JobSystem& jobs = JobSystem::Get();
};

TEST(JobSystemCount, DefaultWorkerCountLeavesOneHardwareThreadForTheCaller) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {8, 7}, {16, 15}};
    for (const auto& [hardware, expected] : cases) {
        EXPECT_EQ(JobSystem::DefaultWorkerCount(hardware), expected) << hardware;
    }
}

TEST_F(JobSystemTest, StartStopLifecycle) {
    jobs.Stop();  // never started: nothing happens
    EXPECT_EQ(jobs.GetWorkerCount(), 0u);
    EXPECT_FALSE(jobs.IsStarted());

    jobs.Start(0);
    EXPECT_EQ(jobs.GetWorkerCount(), JobSystem::DefaultWorkerCount(pal::UsableCpuCount()));
    jobs.Start(5);  // already started: ignored whatever the argument
    EXPECT_EQ(jobs.GetWorkerCount(), JobSystem::DefaultWorkerCount(pal::UsableCpuCount()));
    jobs.Stop();
    EXPECT_EQ(jobs.GetWorkerCount(), 0u);
    EXPECT_FALSE(jobs.IsStarted());
    jobs.Stop();

    jobs.Start(2);  // a stopped pool starts again
    EXPECT_EQ(jobs.GetWorkerCount(), 2u);
    std::atomic<int> ran{0};
    EXPECT_TRUE(jobs.Wait(jobs.Submit([&] { ++ran; })));
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(JobSystemTest, WorkersAreNamedAfterTheirIndex) {
    jobs.Start(3);
    // Each worker names itself as it starts; give them a moment.
    std::multiset<std::string> names;
    for (int attempt = 0;
         attempt < 200 && names.count("Worker 1") + names.count("Worker 2") + names.count("Worker 3") < 3; ++attempt) {
        std::this_thread::sleep_for(5ms);
        names.clear();
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string name = test::ReadTestFile(task.path() / "comm");
            if (!name.empty() && name.back() == '\n') {
                name.pop_back();
            }
            names.insert(name);
        }
    }
    EXPECT_EQ(names.count("Worker 1"), 1u);
    EXPECT_EQ(names.count("Worker 2"), 1u);
    EXPECT_EQ(names.count("Worker 3"), 1u);
    EXPECT_EQ(names.count("Worker 4"), 0u);
    EXPECT_EQ(names.count("Worker 0"), 0u);
}

TEST_F(JobSystemTest, EveryJobRunsOnceAndItsCounterDropsToZero) {
    jobs.Start(3);
    constexpr int kJobs = 5000;
    std::vector<std::atomic<int>> runs(kJobs);
    std::vector<std::shared_ptr<JobCounter>> counters;
    for (int i = 0; i < kJobs; ++i) {
        counters.push_back(jobs.Submit([&runs, i] { runs[i].fetch_add(1); }));
    }
    for (const auto& c : counters) {
        ASSERT_TRUE(jobs.Wait(c));
    }
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << i;
        EXPECT_EQ(counters[i]->count.load(), 0) << i;
    }
}

TEST_F(JobSystemTest, MainThreadJobsRunOnWorkersOrOnTheWaitingCaller) {
    jobs.Start(1);
    // Reached by a worker stealing from queue 0 while nobody helps...
    auto byWorker = jobs.Submit([] {});
    EXPECT_TRUE(PollDone(byWorker));
    // ...or by the waiting main thread while the only worker is busy.
    std::atomic<bool> release{false};
    std::atomic<bool> blockerRunning{false};
    auto blocker = jobs.Submit([&] {
        blockerRunning = true;
        SpinUntil(release);
    });
    ASSERT_TRUE(SpinUntil(blockerRunning));
    std::thread::id ranOn;
    auto mine = jobs.Submit([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_TRUE(jobs.Wait(mine));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    release = true;
    EXPECT_TRUE(jobs.Wait(blocker));
}

TEST_F(JobSystemTest, DependentJobWaitsForItsDependencyCounter) {
    jobs.Start(3);
    std::atomic<bool> release{false};
    std::atomic<bool> firstDone{false};
    std::atomic<bool> secondSawFirst{false};
    auto first = jobs.Submit([&] {
        SpinUntil(release);
        firstDone = true;
    });
    auto second = jobs.Submit([&] { secondSawFirst = firstDone.load(); }, first);
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(second->count.load(), 1);  // blocked, not run
    release = true;
    ASSERT_TRUE(jobs.Wait(second));
    EXPECT_TRUE(secondSawFirst.load());
    EXPECT_EQ(first->count.load(), 0);
    EXPECT_EQ(second->count.load(), 0);
}

TEST_F(JobSystemTest, JobOnWorkerWaitsOnAnotherJobsCounter) {
    // One worker and a main thread that does not help: the worker must run a
    // job's own dependency chain while it waits inside that job.
    jobs.Start(1);
    std::vector<int> order;
    std::mutex orderLock;
    auto record = [&](int id) {
        std::lock_guard lock(orderLock);
        order.push_back(id);
    };
    std::atomic<bool> waited{false};
    auto outer = jobs.Submit([&] {
        auto a = jobs.Submit([&] { record(1); });
        auto b = jobs.Submit([&] { record(2); }, a);
        auto c = jobs.Submit([&] { record(3); }, b);
        waited = jobs.Wait(c);
    });
    ASSERT_TRUE(PollDone(outer)) << "worker stuck on its own queue";
    EXPECT_TRUE(waited.load());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(JobSystemTest, OwnerRunsNewestFirstAndThiefTakesOldest) {
    jobs.Start(1);
    std::mutex lock;
    std::vector<std::pair<int, bool>> runs;  // job id, ran on the main thread
    const std::thread::id mainId = std::this_thread::get_id();
    auto record = [&](int id) {
        std::lock_guard guard(lock);
        runs.emplace_back(id, std::this_thread::get_id() == mainId);
    };

    // The worker submits two jobs to its own queue and keeps them there until
    // the outer job returns: then it runs the newer one first.
    auto outer = jobs.Submit([&] {
        jobs.Submit([&] { record(1); }).reset();
        jobs.Submit([&] { record(2); }).reset();
    });
    ASSERT_TRUE(PollDone(outer));
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].first, 2);
        EXPECT_EQ(runs[1].first, 1);
        runs.clear();
    }

    // Now the main thread steals while the worker is still inside the outer job.
    std::atomic<bool> queued{false};
    std::atomic<bool> stolen{false};
    auto outer2 = jobs.Submit([&] {
        jobs.Submit([&] { record(3); }).reset();
        jobs.Submit([&] { record(4); }).reset();
        queued = true;
        SpinUntil(stolen);
    });
    ASSERT_TRUE(SpinUntil(queued));
    EXPECT_TRUE(jobs.TryRunOne(JobSystem::GetThreadIndex()));
    stolen = true;
    ASSERT_TRUE(PollDone(outer2));
    std::this_thread::sleep_for(20ms);
    std::lock_guard guard(lock);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(3, true));
    EXPECT_EQ(runs[1], std::make_pair(4, false));
}

TEST_F(JobSystemTest, StopRunsReachableJobsAndDropsBlockedOnes) {
    jobs.Start(2);
    std::atomic<int> ran{0};
    auto never = std::make_shared<JobCounter>();  // a dependency that never finishes
    auto blocked = jobs.Submit([&] { ran += 1000; }, never);
    std::vector<std::shared_ptr<JobCounter>> counters;
    for (int i = 0; i < 200; ++i) {
        counters.push_back(jobs.Submit([&] { ++ran; }));
    }
    jobs.Stop();
    EXPECT_EQ(ran.load(), 200);
    EXPECT_EQ(blocked->count.load(), 1);
    for (const auto& c : counters) {
        EXPECT_EQ(c->count.load(), 0);
    }
    EXPECT_FALSE(jobs.Wait(blocked));  // the pool is gone: the wait gives up
}

TEST_F(JobSystemTest, SubmitOnStoppedPoolRunsInlineOrDropsBlockedWork) {
    test::LogCapture capture;
    int ran = 0;
    auto done = jobs.Submit([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(done->count.load(), 0);

    auto never = std::make_shared<JobCounter>();
    auto dropped = jobs.Submit([&] { ++ran; }, never);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(dropped->count.load(), 1);
    EXPECT_TRUE(capture.Has("Job dropped: submitted to a stopped job system with an unfinished dependency"));
}

// Idle workers sleep until a submission wakes them. Each case lets the pool go
// idle first, then only polls the counter: the caller never runs a job, so
// only a woken worker can finish it.
TEST_F(JobSystemTest, JobsSubmittedToAnIdlePoolRunWithoutTheCallerHelping) {
    jobs.Start(2);
    jobs.Wait(jobs.Submit([] {}));
    struct Case {
        const char* name;
        std::function<std::shared_ptr<JobCounter>()> submit;
    };
    const Case cases[] = {
        {"from the main thread", [&] { return jobs.Submit([] {}); }},
        {"from a thread that is not a worker",
         [&] {
             std::shared_ptr<JobCounter> counter;
             std::thread([&] { counter = jobs.Submit([] {}); }).join();
             return counter;
         }},
        {"behind a dependency that finishes while the workers rest",
         [&] {
             auto release = std::make_shared<std::atomic<bool>>(false);
             auto first = jobs.Submit([release] { SpinUntil(*release); });
             auto second = jobs.Submit([] {}, first);
             std::this_thread::sleep_for(50ms);  // the other worker rests beside a blocked job
             *release = true;
             return second;
         }},
        {"behind a counter that drops to 0 outside any job",
         [&] {
             auto gate = std::make_shared<JobCounter>();
             auto job = jobs.Submit([] {}, gate);
             std::this_thread::sleep_for(50ms);
             gate->count.store(0);
             return job;
         }},
    };
    for (const Case& c : cases) {
        std::this_thread::sleep_for(50ms);  // long past the workers' short spin
        const std::shared_ptr<JobCounter> counter = c.submit();
        EXPECT_TRUE(PollDone(counter, 10000ms)) << c.name;
    }
}

// Rounds of start, submissions from several threads with pauses that let the
// workers fall asleep between them, jobs that submit more jobs, and a stop
// while workers sleep. Nobody helps: a lost wake-up leaves a job unrun and
// its poll times out; a stop that misses a sleeper never returns.
TEST_F(JobSystemTest, SubmittersAndStopsNeverLoseAWakeUp) {
    constexpr int kRounds = 12;
    constexpr int kThreads = 4;
    constexpr int kJobsPerThread = 40;
    for (int round = 0; round < kRounds; ++round) {
        jobs.Start(1 + static_cast<std::uint32_t>(round % 4));
        std::atomic<int> ran{0};
        std::atomic<int> lost{0};
        std::vector<std::thread> submitters;
        for (int t = 0; t < kThreads; ++t) {
            submitters.emplace_back([&, t] {
                for (int i = 0; i < kJobsPerThread; ++i) {
                    std::shared_ptr<JobCounter> counter;
                    if (i % 3 == 0) {
                        // A job that submits a child from its worker and ends
                        // without waiting: the child must be picked up too.
                        auto child = std::make_shared<std::shared_ptr<JobCounter>>();
                        counter = jobs.Submit([&, child] {
                            *child = jobs.Submit([&] { ++ran; });
                            ++ran;
                        });
                        if (!PollDone(counter, 10000ms) || !PollDone(*child, 10000ms)) {
                            ++lost;
                        }
                    } else {
                        counter = jobs.Submit([&] { ++ran; });
                        if (!PollDone(counter, 10000ms)) {
                            ++lost;
                        }
                    }
                    // Vary the gap: back to back, a short rest, and one long
                    // enough for every worker to go to sleep.
                    const int gap = (i + t) % 4;
                    if (gap == 1) {
                        std::this_thread::yield();
                    } else if (gap == 2) {
                        std::this_thread::sleep_for(200us);
                    } else if (gap == 3 && i % 8 == 3) {
                        std::this_thread::sleep_for(3ms);
                    }
                }
            });
        }
        for (auto& s : submitters) {
            s.join();
        }
        ASSERT_EQ(lost.load(), 0) << "round " << round;
        EXPECT_EQ(ran.load(), kThreads * (kJobsPerThread + (kJobsPerThread + 2) / 3)) << "round " << round;
        if (round % 2 == 1) {
            std::this_thread::sleep_for(5ms);  // every worker asleep before the stop
        }
        jobs.Stop();
        EXPECT_EQ(jobs.GetWorkerCount(), 0u);
    }
}

TEST_F(JobSystemTest, ConcurrentSubmittersWithDependenciesAndNestedJobs) {
    jobs.Start(4);
    constexpr int kThreads = 3;
    constexpr int kChains = 200;
    constexpr int kChainLength = 5;
    std::atomic<int> total{0};
    std::vector<std::thread> submitters;
    std::atomic<int> orderFaults{0};
    for (int t = 0; t < kThreads; ++t) {
        submitters.emplace_back([&] {
            std::vector<std::shared_ptr<JobCounter>> tails;
            for (int c = 0; c < kChains; ++c) {
                auto step = std::make_shared<std::atomic<int>>(0);
                std::shared_ptr<JobCounter> previous;
                for (int k = 0; k < kChainLength; ++k) {
                    previous = jobs.Submit(
                        [&, step, k] {
                            if (step->fetch_add(1) != k) {
                                ++orderFaults;
                            }
                            // Every other job spawns a child from wherever it runs.
                            if (k % 2 == 0) {
                                jobs.Submit([&] { total.fetch_add(1); }).reset();
                            }
                            total.fetch_add(1);
                        },
                        previous);
                }
                tails.push_back(previous);
            }
            for (const auto& tail : tails) {
                jobs.Wait(tail);
            }
        });
    }
    for (auto& s : submitters) {
        s.join();
    }
    jobs.Stop();  // children still queued are reachable and run now
    EXPECT_EQ(orderFaults.load(), 0);
    EXPECT_EQ(total.load(), kThreads * kChains * (kChainLength + (kChainLength + 1) / 2));
}

// Thieves take the oldest jobs of queue 0 in batches, dependents of the batch
// along with them, while the main thread keeps submitting and only polls.
// Pairs, chains across batches and jobs held by a gate that opens late all
// pass through the batches: none may run twice, be lost, or run before the
// job it waits on.
TEST_F(JobSystemTest, StolenBatchesKeepDependenciesAndLoseNoJob) {
    jobs.Start(4);
    constexpr int kPairs = 20000;
    std::vector<std::atomic<int>> runs(2 * kPairs);
    std::atomic<int> orderFaults{0};
    auto gate = std::make_shared<JobCounter>();
    std::vector<std::shared_ptr<JobCounter>> counters;
    std::shared_ptr<JobCounter> chain;
    for (int p = 0; p < kPairs; ++p) {
        const int first = 2 * p;
        const int second = first + 1;
        // Every 7th pair's first job waits for the gate; every 5th for the
        // previous pair's second job, which an earlier batch may hold.
        std::shared_ptr<JobCounter> firstDependency = p % 7 == 3 ? gate : (p % 5 == 0 ? chain : nullptr);
        auto firstDone = jobs.Submit([&runs, first] { runs[first].fetch_add(1); }, firstDependency);
        chain = jobs.Submit(
            [&runs, &orderFaults, first, second] {
                if (runs[first].load() != 1) {
                    ++orderFaults;
                }
                runs[second].fetch_add(1);
            },
            firstDone);
        counters.push_back(firstDone);
        counters.push_back(chain);
    }
    std::this_thread::sleep_for(20ms);
    gate->count.store(0);
    for (const auto& counter : counters) {
        ASSERT_TRUE(PollDone(counter, 20000ms));
    }
    EXPECT_EQ(orderFaults.load(), 0);
    for (int i = 0; i < 2 * kPairs; ++i) {
        ASSERT_EQ(runs[i].load(), 1) << i;
    }
}

}  // namespace
}  // namespace kavo::core
