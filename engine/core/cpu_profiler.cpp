/*
 * Records nested timing zones for the current frame in one flat list, in opening order. BeginZone
 * appends an entry and EndZone finds it again by depth, so calls must be paired.
 */
#include "engine/core/cpu_profiler.h"

#include <ctime>

namespace kavo::core {

CpuProfiler& CpuProfiler::Get() {
    static CpuProfiler profiler;
    return profiler;
}

std::int64_t CpuProfiler::NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void CpuProfiler::BeginFrame() {
    zones.clear();
    openZones = 0;
    frameStartNs = NowNs();
}

void CpuProfiler::BeginZone(std::string_view name) {
    // The depth is the count before the increment: an outermost zone gets 0, its child 1.
    zones.push_back(Zone{std::string(name), NowNs() - frameStartNs, 0, openZones});
    ++openZones;
}

void CpuProfiler::EndZone() {
    if (openZones <= 0) {
        return;
    }
    --openZones;
    // The innermost open zone is the last one recorded at this depth.
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
        if (it->depth == openZones && it->endNs == 0) {
            it->endNs = NowNs() - frameStartNs;
            break;
        }
    }
}

}  // namespace kavo::core
