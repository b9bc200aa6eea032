#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/job_counter.h"

namespace kavo::core {

/// One queued piece of work.
struct Job {
    std::function<void()> work;
    std::shared_ptr<JobCounter> done;        // this job's own counter
    std::shared_ptr<JobCounter> dependency;  // another job's counter, or empty
};

/// A double-ended queue of jobs in one ring of slots that only grows. Unlike
/// std::deque it allocates nothing once warm: a queue whose jobs are taken by
/// other threads would otherwise have its blocks freed on those threads, one
/// block per few jobs, all against the allocator of the submitting thread.
/// Positions count from the oldest job (0) to the newest (Size() - 1).
class JobDeque {
public:
    [[nodiscard]] bool Empty() const { return m_count == 0; }
    [[nodiscard]] std::size_t Size() const { return m_count; }

    /// The job at a position.
    [[nodiscard]] Job& At(std::size_t position) { return m_slots[Slot(position)]; }

    /// Appends a job as the newest.
    void PushBack(Job&& job) {
        if (m_count == m_slots.size()) {
            Grow();
        }
        m_slots[Slot(m_count)] = std::move(job);
        ++m_count;
    }

    /// Moves the job at a position out; the jobs around it keep their order.
    [[nodiscard]] Job Take(std::size_t position) {
        Job job = std::move(m_slots[Slot(position)]);
        if (position < m_count / 2) {
            // Close the gap from the front: older jobs move one place on.
            for (std::size_t i = position; i > 0; --i) {
                m_slots[Slot(i)] = std::move(m_slots[Slot(i - 1)]);
            }
            m_slots[m_head] = Job{};
            m_head = (m_head + 1) & (m_slots.size() - 1);
        } else {
            for (std::size_t i = position; i + 1 < m_count; ++i) {
                m_slots[Slot(i)] = std::move(m_slots[Slot(i + 1)]);
            }
            m_slots[Slot(m_count - 1)] = Job{};
        }
        --m_count;
        return job;
    }

private:
    static constexpr std::size_t kInitialSlots = 64;

    [[nodiscard]] std::size_t Slot(std::size_t position) const { return (m_head + position) & (m_slots.size() - 1); }

    void Grow() {
        std::vector<Job> slots(m_slots.empty() ? kInitialSlots : m_slots.size() * 2);
        for (std::size_t i = 0; i < m_count; ++i) {
            slots[i] = std::move(m_slots[Slot(i)]);
        }
        m_slots = std::move(slots);
        m_head = 0;
    }

    std::vector<Job> m_slots;  // size 0 or a power of two
    std::size_t m_head = 0;    // slot of the oldest job
    std::size_t m_count = 0;
};

}  // namespace kavo::core
