/*
 * Holds the process-wide stop flag as a function-local static, built safely on first use from any
 * thread; the acquire load pairs with the release stores in the worker.
 */
#include "engine/online/online_stop.h"

namespace kavo::online {

std::atomic<bool>& OnlineStopFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

bool OnlineStopRequested() {
    return OnlineStopFlag().load(std::memory_order_acquire);
}

}  // namespace kavo::online
