// Job throughput: 1,000,000 small jobs through the engine's job system and
// through oneTBB's task_group, in two shapes, each submitted two ways:
//   - Dependencies: 500,000 pairs, the second job of each pair waiting on the
//     first one's counter (task_group: the first task spawns the second).
//   - ParallelFor: 1,000,000 independent jobs, one per array element.
//   - Flat: the main thread submits every job and then waits.
//   - Blocks: the main thread submits 1,000 block jobs and each block submits
//     its 1,000 jobs and waits for them, the way a parallel loop splits its
//     range; submission then happens on every thread, into its own queue.
// Each of our benchmarks reports `ratio` = our time per job / oneTBB's time per
// job measured just before it in the same run (below 1: ours is faster).
//
// BM_IdleCpu: what a started pool of 4 workers costs while nothing is
// submitted, as `cpu_per_s` = process CPU time (user + system) per second of
// wall time. A dedicated server idles like this between its ticks; the goal
// is at most 0.01 (1% of one core).
//
// Run: scripts/bench.sh --benchmark_filter=Jobs
//  or: build/release/bin/bench_jobs [--benchmark_filter=BM_IdleCpu]

#include <benchmark/benchmark.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_group.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/jobs/job_system.h"
#include "engine/core/platform/usable_cpus.h"

namespace {

using kavo::core::JobCounter;
using kavo::core::JobSystem;

constexpr std::size_t kJobs = 1'000'000;

// The "small job": a little integer mixing written to the job's own slot.
inline void SmallWork(std::uint64_t* slot, std::uint64_t i) {
    std::uint64_t x = i * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    *slot = x ^ (x >> 32);
}

constexpr std::size_t kBlocks = 1000;
constexpr std::size_t kPerBlock = kJobs / kBlocks;

double g_tbbSecondsPerJob[4] = {};  // flat dependencies, flat parallel for, block dependencies, block parallel for

unsigned ThreadCount() {
    return std::max(2u, kavo::pal::UsableCpuCount());
}

template <typename Body>
void RunTimed(benchmark::State& state, Body&& body, double* secondsPerJobOut, const double* reference) {
    std::vector<std::uint64_t> data(kJobs);
    double seconds = 0.0;
    std::size_t iterations = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        body(data);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        ++iterations;
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(iterations * kJobs));
    const double perJob = seconds / static_cast<double>(iterations * kJobs);
    if (secondsPerJobOut != nullptr) {
        *secondsPerJobOut = perJob;
    }
    if (reference != nullptr && *reference > 0.0) {
        state.counters["ratio"] = perJob / *reference;
    }
}

// oneTBB's side of a comparison: the body runs with one thread per usable CPU and
// its time per job is kept for our run that follows.
template <typename Body>
void RunOnTbb(benchmark::State& state, Body&& body, double* secondsPerJobOut) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, ThreadCount());
    RunTimed(state, body, secondsPerJobOut, nullptr);
}

// Our side: the body runs on a started pool (sized from the usable CPUs) and is
// compared with oneTBB's figure in `reference`.
template <typename Body>
void RunOnPool(benchmark::State& state, Body&& body, const double* reference) {
    JobSystem& jobs = JobSystem::Get();
    jobs.Start(0);
    RunTimed(
        state, [&](std::vector<std::uint64_t>& data) { body(jobs, data); }, nullptr, reference);
    state.counters["workers"] = jobs.GetWorkerCount();
    jobs.Stop();
}

void WaitForAll(JobSystem& jobs, const std::vector<std::shared_ptr<JobCounter>>& counters) {
    for (const auto& counter : counters) {
        jobs.Wait(counter);
    }
}

// The two shapes of work, each as what one submission does from element i
// onwards on either system: `kStep` elements per submission, and for ours the
// counter that says the submission is done. Both flat and block runs below
// walk the same elements and differ only in who submits.

// A dependent pair: on oneTBB the first task spawns the second, on ours the
// second job waits on the first one's counter.
struct Dependencies {
    static constexpr std::size_t kStep = 2;

    static void Tbb(tbb::task_group& group, std::vector<std::uint64_t>& data, std::size_t i) {
        group.run([&data, &group, i] {
            SmallWork(&data[i], i);
            group.run([&data, i] { SmallWork(&data[i + 1], data[i]); });
        });
    }

    static std::shared_ptr<JobCounter> Kavo(JobSystem& jobs, std::vector<std::uint64_t>& data, std::size_t i) {
        auto first = jobs.Submit([&data, i] { SmallWork(&data[i], i); });
        return jobs.Submit([&data, i] { SmallWork(&data[i + 1], data[i]); }, std::move(first));
    }
};

// One independent job per element.
struct ParallelFor {
    static constexpr std::size_t kStep = 1;

    static void Tbb(tbb::task_group& group, std::vector<std::uint64_t>& data, std::size_t i) {
        group.run([&data, i] { SmallWork(&data[i], i); });
    }

    static std::shared_ptr<JobCounter> Kavo(JobSystem& jobs, std::vector<std::uint64_t>& data, std::size_t i) {
        return jobs.Submit([&data, i] { SmallWork(&data[i], i); });
    }
};

// Flat: the main thread submits every job and then waits.
template <typename Shape>
void TbbFlat(benchmark::State& state, double* secondsPerJobOut) {
    RunOnTbb(
        state,
        [](std::vector<std::uint64_t>& data) {
            tbb::task_group group;
            for (std::size_t i = 0; i < kJobs; i += Shape::kStep) {
                Shape::Tbb(group, data, i);
            }
            group.wait();
        },
        secondsPerJobOut);
}

template <typename Shape>
void KavoFlat(benchmark::State& state, const double* reference) {
    std::vector<std::shared_ptr<JobCounter>> counters(kJobs / Shape::kStep);
    RunOnPool(
        state,
        [&](JobSystem& jobs, std::vector<std::uint64_t>& data) {
            for (std::size_t i = 0; i < kJobs; i += Shape::kStep) {
                counters[i / Shape::kStep] = Shape::Kavo(jobs, data, i);
            }
            WaitForAll(jobs, counters);
        },
        reference);
}

// Blocks: each block job submits its share of the range and waits for it.
template <typename Shape>
void TbbBlocks(benchmark::State& state, double* secondsPerJobOut) {
    RunOnTbb(
        state,
        [](std::vector<std::uint64_t>& data) {
            tbb::task_group group;
            for (std::size_t b = 0; b < kBlocks; ++b) {
                group.run([&data, &group, b] {
                    for (std::size_t i = b * kPerBlock; i < (b + 1) * kPerBlock; i += Shape::kStep) {
                        Shape::Tbb(group, data, i);
                    }
                });
            }
            group.wait();
        },
        secondsPerJobOut);
}

template <typename Shape>
void KavoBlocks(benchmark::State& state, const double* reference) {
    std::vector<std::shared_ptr<JobCounter>> blocks(kBlocks);
    RunOnPool(
        state,
        [&](JobSystem& jobs, std::vector<std::uint64_t>& data) {
            for (std::size_t b = 0; b < kBlocks; ++b) {
                blocks[b] = jobs.Submit([&data, &jobs, b] {
                    std::vector<std::shared_ptr<JobCounter>> counters;
                    counters.reserve(kPerBlock / Shape::kStep);
                    for (std::size_t i = b * kPerBlock; i < (b + 1) * kPerBlock; i += Shape::kStep) {
                        counters.push_back(Shape::Kavo(jobs, data, i));
                    }
                    WaitForAll(jobs, counters);
                });
            }
            WaitForAll(jobs, blocks);
        },
        reference);
}

void TbbDependencies(benchmark::State& state) {
    TbbFlat<Dependencies>(state, &g_tbbSecondsPerJob[0]);
}

void KavoDependencies(benchmark::State& state) {
    KavoFlat<Dependencies>(state, &g_tbbSecondsPerJob[0]);
}

void TbbParallelFor(benchmark::State& state) {
    TbbFlat<ParallelFor>(state, &g_tbbSecondsPerJob[1]);
}

void KavoParallelFor(benchmark::State& state) {
    KavoFlat<ParallelFor>(state, &g_tbbSecondsPerJob[1]);
}

void TbbBlockDependencies(benchmark::State& state) {
    TbbBlocks<Dependencies>(state, &g_tbbSecondsPerJob[2]);
}

void KavoBlockDependencies(benchmark::State& state) {
    KavoBlocks<Dependencies>(state, &g_tbbSecondsPerJob[2]);
}

void TbbBlockParallelFor(benchmark::State& state) {
    TbbBlocks<ParallelFor>(state, &g_tbbSecondsPerJob[3]);
}

void KavoBlockParallelFor(benchmark::State& state) {
    KavoBlocks<ParallelFor>(state, &g_tbbSecondsPerJob[3]);
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_IdleCpu(benchmark::State& state) {
    JobSystem& jobs = JobSystem::Get();
    jobs.Start(4);
    // Give every worker a job, then let the pool settle: right after work an
    // idle worker looks again for a short while before it rests.
    for (int i = 0; i < 16; ++i) {
        jobs.Wait(jobs.Submit([] {}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        const double cpuBegin = ProcessCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        cpu += ProcessCpuSeconds() - cpuBegin;
    }
    state.counters["cpu_per_s"] = wall > 0.0 ? cpu / wall : 0.0;
    state.counters["workers"] = jobs.GetWorkerCount();
    jobs.Stop();
}

// First, while no oneTBB thread exists yet: the process's CPU time is then
// the idle pool's alone.
BENCHMARK(BM_IdleCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// oneTBB first: our runs compare against the figure it just measured.
BENCHMARK(TbbDependencies)->Name("Jobs/Dependencies/Flat/oneTBB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KavoDependencies)->Name("Jobs/Dependencies/Flat/Kavo")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TbbParallelFor)->Name("Jobs/ParallelFor/Flat/oneTBB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KavoParallelFor)->Name("Jobs/ParallelFor/Flat/Kavo")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TbbBlockDependencies)->Name("Jobs/Dependencies/Blocks/oneTBB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KavoBlockDependencies)->Name("Jobs/Dependencies/Blocks/Kavo")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TbbBlockParallelFor)->Name("Jobs/ParallelFor/Blocks/oneTBB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KavoBlockParallelFor)->Name("Jobs/ParallelFor/Blocks/Kavo")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
