#pragma once

#include <atomic>
#include <cstdint>

namespace kavo::core {

/// Completion count of one submitted job, shared by the job and whoever holds
/// the result of JobSystem::Submit: 1 until the job's work has returned, then
/// 0. Read without a lock; a count of 0 or less means the job has run and its
/// effects are visible to the reader.
struct JobCounter {
    std::atomic<std::int32_t> count{1};

    /// True once the job has run.
    [[nodiscard]] bool IsDone() const { return count.load(std::memory_order_acquire) <= 0; }
};

}  // namespace kavo::core
