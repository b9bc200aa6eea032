/*
 * Computes two kinds of figures for the health snapshot: frame times from a summed window, and the
 * process's resident memory from procfs.
 */
#include "engine/app/health_snapshot.h"

#include <unistd.h>

#include <cstdio>

namespace kavo::app {

void FillFrameStatistics(HealthSnapshot& snapshot, const HealthWindow& window) {
    // Without this branch an empty window would compute 0.0 / 0 and publish NaN averages.
    if (window.frames == 0) {
        snapshot.frameBusyMsAvg = 0.0;
        snapshot.frameBusyMsMax = 0.0;
        snapshot.framePeriodMsAvg = 0.0;
        return;
    }
    snapshot.frameBusyMsAvg = window.busyMsSum / window.frames;
    snapshot.frameBusyMsMax = window.busyMsMax;
    snapshot.framePeriodMsAvg = window.periodMsSum / window.frames;
}

std::uint64_t ReadResidentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    const int read = std::fscanf(file, "%llu %llu", &sizePages, &residentPages);
    std::fclose(file);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (read != 2 || pageSize <= 0) {
        return 0;
    }
    // statm counts pages, so 2560 resident pages of 4096 bytes give 10485760 bytes.
    return residentPages * static_cast<std::uint64_t>(pageSize);
}

}  // namespace kavo::app
