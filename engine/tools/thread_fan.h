#pragma once

#include <cstdint>
#include <functional>

namespace kavo::tools {

/// The number of hardware threads, at least 1.
[[nodiscard]] std::uint32_t HardwareThreadCount();

/// Runs work(0) .. work(n - 1) at once, work(0) on the calling thread, and
/// returns when every one has finished. n is `threads` (at least 1) unless
/// the system refuses a thread, in which case fewer run; `begin` learns n on
/// the calling thread before any work starts, so the work can size what it
/// shares (a barrier, per-thread results).
void RunOnThreads(std::uint32_t threads, const std::function<void(std::uint32_t count)>& begin,
                  const std::function<void(std::uint32_t index)>& work);

/// Calls body(first, last) over [0, count) in pieces of `grain` items on up
/// to every hardware thread; returns when all pieces are done. Work too small
/// for two pieces stays on the calling thread.
void ParallelFor(std::uint64_t count, std::uint64_t grain,
                 const std::function<void(std::uint64_t first, std::uint64_t last)>& body);

}  // namespace kavo::tools
