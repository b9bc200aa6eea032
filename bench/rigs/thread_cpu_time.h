#pragma once

// The calling thread's processor time (user and system), and the timing loop
// the CPU benchmarks run over it. Unlike the wall clock it does not grow while
// other processes hold the core, so the CPU counters of the benchmarks stay
// comparable on a loaded machine.

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>

namespace kavo::bench {

/// The calling thread's processor time, seconds.
inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// Average CPU seconds per run; 0 without runs.
inline double PerRun(double cpu, std::int64_t runs) {
    return runs > 0 ? cpu / static_cast<double>(runs) : 0.0;
}

/// CPU seconds per call of `run` over the benchmark's iterations, each of
/// which calls it `repeat` times between two readings of the clock: reading
/// the thread's CPU time is a system call, far longer than a short run, and
/// would otherwise hide what the run costs.
template <typename Run>
double CpuSecondsPerRun(benchmark::State& state, int repeat, Run&& run) {
    double cpu = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < repeat; ++i) {
            run();
        }
        cpu += ThreadCpuSeconds() - start;
        runs += repeat;
    }
    return PerRun(cpu, runs);
}

/// CPU seconds per run over the benchmark's iterations, as each call of
/// `run` reports them: for a run that times only part of its work itself,
/// leaving out a set-up or a submit it must do but is not measured by.
template <typename Run>
double ReportedSecondsPerRun(benchmark::State& state, Run&& run) {
    double seconds = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        seconds += run();
        ++runs;
    }
    return PerRun(seconds, runs);
}

}  // namespace kavo::bench
