#pragma once

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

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
///
/// One appender and the takers may work at the same time: PushBack writes
/// only the slot past the newest job and then publishes it, while At, Take
/// and TakeOldest touch only the jobs published when they look. So the
/// thread that submits does not need the lock the takers share, only that
/// appenders come one at a time and that nothing else runs while the ring
/// grows (GrowIfFull). Everything else is for one thread at a time.
class JobDeque {
public:
    JobDeque() = default;
    JobDeque(const JobDeque&) = delete;
    JobDeque& operator=(const JobDeque&) = delete;
    ~JobDeque() {
        const std::size_t count = Size();
        for (std::size_t i = 0; i < count; ++i) {
            At(i).~Job();
        }
        std::free(m_slots);
    }

    [[nodiscard]] bool Empty() const { return Size() == 0; }
    /// Exact for a taker; for anyone else a hint that may be a moment old,
    /// never more than the jobs queued at some moment during the call.
    [[nodiscard]] std::size_t Size() const {
        // The oldest position first: it never passes the newest, so the
        // difference of the two loads cannot wrap.
        const std::size_t head = m_head.load(std::memory_order_acquire);
        return m_tail.load(std::memory_order_acquire) - head;
    }

    /// The job at a position.
    [[nodiscard]] Job& At(std::size_t position) { return m_slots[Slot(Head() + position)]; }

    /// For the appender: grows the ring when it has no free slot. The ring
    /// moves, so no taker may be at work during the call.
    void GrowIfFull() {
        if (Full()) {
            Grow();
        }
    }

    /// For the appender: true when PushBack would have to grow the ring.
    [[nodiscard]] bool Full() {
        // The takers move the oldest position on at every take, so reading
        // it would cost the appender a cache miss per push. It only grows:
        // an old copy can only make the ring look fuller than it is.
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_headSeen < m_capacity) {
            return false;
        }
        m_headSeen = m_head.load(std::memory_order_acquire);
        return tail - m_headSeen == m_capacity;
    }

    /// Appends a job as the newest, growing the ring first when it is full
    /// (see GrowIfFull). Throws std::bad_alloc when the ring cannot grow,
    /// like any container.
    void PushBack(Job&& job) {
        GrowIfFull();
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        // The slots ahead were last written by the takers that emptied them,
        // on other cores: ask for them now, so that the push that reaches
        // them does not wait for the transfer.
        __builtin_prefetch(&m_slots[Slot(tail + kPrefetchAhead)], 1);
        new (&m_slots[Slot(tail)]) Job(std::move(job));
        m_tail.store(tail + 1, std::memory_order_release);  // takers see the job whole
    }

    /// Moves the job at a position out; the jobs around it keep their order.
    /// Appenders must wait: the gap may close from the newest side.
    [[nodiscard]] Job Take(std::size_t position) {
        const std::size_t count = Size();
        Job job = std::move(At(position));
        if (position < count / 2) {
            // Close the gap from the front: older jobs move one place on.
            for (std::size_t i = position; i > 0; --i) {
                At(i) = std::move(At(i - 1));
            }
            At(0).~Job();
            m_head.store(Head() + 1, std::memory_order_release);
        } else {
            for (std::size_t i = position; i + 1 < count; ++i) {
                At(i) = std::move(At(i + 1));
            }
            At(count - 1).~Job();
            m_tail.store(m_tail.load(std::memory_order_relaxed) - 1, std::memory_order_release);
        }
        return job;
    }

    /// Moves up to `max` jobs into `out`, oldest first: walking from the
    /// oldest job, each one `accept(job, out)` agrees to (it sees the jobs
    /// taken so far). The jobs passed over keep their order. One pass over
    /// the jobs walked, however many are taken from among them; only the
    /// oldest side moves, so an appender may go on meanwhile.
    template <typename Accept>
    void TakeOldest(std::size_t max, Accept&& accept, std::vector<Job>& out) {
        const std::size_t count = Size();
        std::size_t taken = 0;
        std::size_t kept = 0;  // jobs passed over, packed at positions [0, kept)
        for (std::size_t i = 0; i < count && taken < max; ++i) {
            if (accept(At(i), static_cast<const std::vector<Job>&>(out))) {
                out.push_back(std::move(At(i)));
                ++taken;
            } else {
                if (kept != i) {
                    At(kept) = std::move(At(i));
                }
                ++kept;
            }
        }
        if (taken == 0) {
            return;
        }
        // The passed-over jobs close the gap from the front, so nothing
        // behind the walked part moves: they shift up by `taken` places and
        // the emptied slots at the front leave the ring.
        for (std::size_t i = kept; i > 0; --i) {
            At(i - 1 + taken) = std::move(At(i - 1));
        }
        for (std::size_t i = 0; i < taken; ++i) {
            At(i).~Job();
        }
        m_head.store(Head() + taken, std::memory_order_release);  // the appender may reuse the slots
    }

private:
    static constexpr std::size_t kInitialSlots = 64;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static constexpr std::size_t kPrefetchAhead = 8;

    [[nodiscard]] std::size_t Head() const { return m_head.load(std::memory_order_relaxed); }
    [[nodiscard]] std::size_t Slot(std::size_t index) const { return index & (m_capacity - 1); }

    void Grow() {
        const std::size_t count = Size();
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
        // The jobs keep their positions, so the oldest and newest stay put
        // for whoever reads them as a hint meanwhile.
        Job* slots = static_cast<Job*>(memory);
        const std::size_t head = Head();
        for (std::size_t i = 0; i < count; ++i) {
            new (&slots[(head + i) & (capacity - 1)]) Job(std::move(At(i)));
            At(i).~Job();
        }
        std::free(m_slots);
        m_slots = slots;
        m_capacity = capacity;
    }

    Job* m_slots = nullptr;      // m_capacity slots; those from head to tail hold jobs
    std::size_t m_capacity = 0;  // 0 or a power of two
    // Positions counted since the queue was made, wrapped into the ring by
    // Slot(). The takers move the oldest and the appender the newest, so
    // each sits on its own cache line.
    alignas(64) std::atomic<std::size_t> m_head{0};  // the oldest job
    alignas(64) std::atomic<std::size_t> m_tail{0};  // one past the newest job
    std::size_t m_headSeen = 0;                      // the appender's last look at m_head
};

}  // namespace kavo::core
