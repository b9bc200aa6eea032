#pragma once

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kavo::core {

/// A lock for critical sections of a few instructions (a queue push or pop):
/// it spins briefly, then yields the time slice while the holder finishes,
/// instead of putting the thread to sleep in the kernel. Meets the standard
/// Lockable requirements, so std::lock_guard works with it.
class SpinLock {
public:
    void lock() {
        unsigned backoff = 1;
        for (;;) {
            if (!locked.exchange(true, std::memory_order_acquire)) {
                return;
            }
            // Wait on a plain read (no cache-line stealing), pausing longer
            // each round; yield only when the holder seems descheduled.
            while (locked.load(std::memory_order_relaxed)) {
                if (backoff <= kMaxBackoff) {
                    for (unsigned i = 0; i < backoff; ++i) {
                        Pause();
                    }
                    backoff *= 2;
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }

    bool try_lock() {
        return !locked.load(std::memory_order_relaxed) && !locked.exchange(true, std::memory_order_acquire);
    }

    void unlock() { locked.store(false, std::memory_order_release); }

private:
    static constexpr unsigned kMaxBackoff = 64;  // pauses in the last round before yielding

    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    std::atomic<bool> locked{false};
};

}  // namespace kavo::core
