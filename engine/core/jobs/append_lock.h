#pragma once

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kavo::core {

/// The lock appenders of one job queue take for each push. It is held for a
/// few stores only, and nearly always free: a queue has one appender except
/// queue 0, and other threads take it only for a sleeping worker's last look.
/// std::mutex would cost a second atomic read-modify-write at every unlock
/// (to see whether anyone waits), and on x86 each such instruction first
/// waits for every store before it, so the misses of a push (its slot, the
/// newest position the thieves read) would be paid one after another instead
/// of together. Here unlocking is a plain store. A thread that finds it taken
/// spins a little, then yields its CPU to the holder until it is free.
class AppendLock {
public:
    AppendLock() = default;
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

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
