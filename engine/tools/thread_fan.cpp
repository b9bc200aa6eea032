#include "engine/tools/thread_fan.h"

#include <latch>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/core/platform/signal_stack.h"
#include "engine/core/platform/usable_cpus.h"

namespace kavo::tools {

std::uint32_t UsableThreadCount() {
    return pal::UsableCpuCount();
}

void RunOnThreads(std::uint32_t threads, const std::function<void(std::uint32_t count)>& begin,
                  const std::function<void(std::uint32_t index)>& work) {
    // Helpers wait until the final count is known: a refused thread lowers it,
    // and the work must not start against the count that was asked for.
    std::latch start(1);
    std::vector<std::thread> helpers;
    helpers.reserve(threads > 1 ? threads - 1 : 0);
    for (std::uint32_t index = 1; index < threads; ++index) {
        try {
            helpers.emplace_back([&start, &work, index] {
                pal::EnsureSignalStack();
                start.wait();
                work(index);
            });
        } catch (const std::system_error&) {
            break;  // the system has no thread to spare: go on with those started
        }
    }
    begin(static_cast<std::uint32_t>(helpers.size()) + 1);
    start.count_down();
    work(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

}  // namespace kavo::tools
