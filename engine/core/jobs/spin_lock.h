#pragma once

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kavo::core {

/// The lock of a job queue's pushes and picks. It is held for a few loads
/// and stores only, and nearly always free. std::mutex would cost a second
/// atomic read-modify-write at every unlock (to see whether anyone sleeps on
/// it), and on x86 each such instruction first waits for every store before
/// it, so the misses of a push (its slot, the newest position the thieves
/// read) or of a pick would be paid one after another instead of together.
/// Here unlocking is a plain store. A thread that finds it taken spins a
/// little, then yields its CPU (to the holder, when that lost its own) until
/// it is free; it never sleeps in the kernel, so nobody has to wake it.
class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    [[nodiscard]] bool try_lock() {  // NOLINT: the Lockable names std::unique_lock uses
        return !m_taken.load(std::memory_order_relaxed) && !m_taken.exchange(true, std::memory_order_acquire);
    }

    void lock() {  // NOLINT
        unsigned spins = 0;
        while (!try_lock()) {
            if (spins < kSpinsBeforeYield) {
                ++spins;
#if defined(__x86_64__) || defined(__i386__)
                _mm_pause();
#endif
            } else {
                std::this_thread::yield();
            }
        }
    }

    void unlock() { m_taken.store(false, std::memory_order_release); }  // NOLINT

private:
    static constexpr unsigned kSpinsBeforeYield = 256;
    std::atomic<bool> m_taken{false};
};

}  // namespace kavo::core
