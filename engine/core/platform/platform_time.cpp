/*
 * Joins the monotonic clock's seconds and nanoseconds: 2 s and 500000000 ns give 2.5.
 */
#include "engine/core/platform/platform_time.h"

#include <ctime>

namespace kavo::pal {

double GetTimeSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace kavo::pal
