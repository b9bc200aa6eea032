#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "engine/core/jobs/job_counter.h"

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
/// Slots hold a job only while it is queued (nothing is constructed ahead),
/// and a ring of 2 MiB or more is asked to be backed by huge pages, so a
/// burst of a million submissions faults in a few dozen pages, not 16,000.
/// Positions count from the oldest job (0) to the newest (Size() - 1).
class JobDeque {
public:
    JobDeque() = default;
    JobDeque(const JobDeque&) = delete;
    JobDeque& operator=(const JobDeque&) = delete;
    ~JobDeque() {
        for (std::size_t i = 0; i < m_count; ++i) {
            At(i).~Job();
        }
        std::free(m_slots);
    }

    [[nodiscard]] bool Empty() const { return m_count == 0; }
    [[nodiscard]] std::size_t Size() const { return m_count; }

    /// The job at a position.
    [[nodiscard]] Job& At(std::size_t position) { return m_slots[Slot(position)]; }

    /// Appends a job as the newest. Throws std::bad_alloc when the ring
    /// cannot grow, like any container.
    void PushBack(Job&& job) {
        if (m_count == m_capacity) {
            Grow();
        }
        new (&m_slots[Slot(m_count)]) Job(std::move(job));
        ++m_count;
    }

    /// Moves the job at a position out; the jobs around it keep their order.
    [[nodiscard]] Job Take(std::size_t position) {
        Job job = std::move(At(position));
        if (position < m_count / 2) {
            // Close the gap from the front: older jobs move one place on.
            for (std::size_t i = position; i > 0; --i) {
                At(i) = std::move(At(i - 1));
            }
            At(0).~Job();
            m_head = (m_head + 1) & (m_capacity - 1);
        } else {
            for (std::size_t i = position; i + 1 < m_count; ++i) {
                At(i) = std::move(At(i + 1));
            }
            At(m_count - 1).~Job();
        }
        --m_count;
        return job;
    }

private:
    static constexpr std::size_t kInitialSlots = 64;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    [[nodiscard]] std::size_t Slot(std::size_t position) const { return (m_head + position) & (m_capacity - 1); }

    void Grow() {
        const std::size_t capacity = m_capacity == 0 ? kInitialSlots : m_capacity * 2;
        const std::size_t bytes = capacity * sizeof(Job);
        const bool huge = bytes >= kHugePage;
        void* memory = nullptr;
        if (::posix_memalign(&memory, huge ? kHugePage : alignof(std::max_align_t) * 4, bytes) != 0) {
            throw std::bad_alloc();
        }
        if (huge) {
            ::madvise(memory, bytes, MADV_HUGEPAGE);  // a hint: failure only costs speed
        }
        Job* slots = static_cast<Job*>(memory);
        for (std::size_t i = 0; i < m_count; ++i) {
            new (&slots[i]) Job(std::move(At(i)));
            At(i).~Job();
        }
        std::free(m_slots);
        m_slots = slots;
        m_capacity = capacity;
        m_head = 0;
    }

    Job* m_slots = nullptr;      // m_capacity slots, m_count of them hold jobs
    std::size_t m_capacity = 0;  // 0 or a power of two
    std::size_t m_head = 0;      // slot of the oldest job
    std::size_t m_count = 0;
};

}  // namespace kavo::core
