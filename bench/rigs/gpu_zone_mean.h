#pragma once

// The mean of a GPU profiler zone's kept samples, as the benchmarks that
// time one renderer pass report it.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/renderer.h"

namespace kavo::bench {

/// Sets the counters gpu_ms (the mean of the zone's samples) and samples;
/// skips the benchmark when the zone has none (no timestamp queries).
/// False when it skipped.
inline bool ReportZoneMean(benchmark::State& state, const rhi::Renderer& renderer, const char* zone) {
    const auto it = renderer.profiler->History().find(zone);
    if (it == renderer.profiler->History().end() || it->second.count == 0) {
        state.SkipWithError((std::string("no \"") + zone + "\" timings (no timestamp queries?)").c_str());
        return false;
    }
    double sum = 0.0;
    for (std::uint32_t i = 0; i < it->second.count; ++i) {
        sum += it->second.samples[i];
    }
    state.counters["gpu_ms"] = sum / static_cast<double>(it->second.count);
    state.counters["samples"] = static_cast<double>(it->second.count);
    return true;
}

}  // namespace kavo::bench
