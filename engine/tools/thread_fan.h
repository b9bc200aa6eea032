#pragma once

#include <cstdint>
#include <functional>

namespace kavo::tools {

/// The number of CPUs this process may run on (its affinity mask and CPU
/// quota, not the machine's count), at least 1.
[[nodiscard]] std::uint32_t UsableThreadCount();

/// Runs work(0) .. work(n - 1) at once, work(0) on the calling thread, and
/// returns when every one has finished. n is `threads` (at least 1) unless
/// the system refuses a thread, in which case fewer run; `begin` learns n on
/// the calling thread before any work starts, so the work can size what it
/// shares (a barrier, per-thread results).
void RunOnThreads(std::uint32_t threads, const std::function<void(std::uint32_t count)>& begin,
                  const std::function<void(std::uint32_t index)>& work);

}  // namespace kavo::tools
