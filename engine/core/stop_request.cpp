#include "engine/core/stop_request.h"

#include <atomic>

namespace kavo::core {
namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestStop() {
    g_stopRequested.store(true);
}

bool IsStopRequested() {
    return g_stopRequested.load(std::memory_order_relaxed);
}

}  // namespace kavo::core
