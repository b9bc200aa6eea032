#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace kavo::core {

/// Memory for the counters that JobSystem::Submit hands out, one small block
/// each, recycled through per-thread caches. A counter is made on the thread
/// that submits but usually freed on the worker that drops the last
/// reference (the job that depended on it), so under plain malloc each
/// submission would take its block from the allocator's shared bins, reading
/// a block another core just wrote. A thread here keeps freed blocks as a
/// plain list of addresses and hands them out without reading them; a
/// thread with too many passes a batch to a shared depot, a thread with none
/// takes one from there, each under one lock per batch.
class JobCounterPool {
public:
    /// The size of every block: a counter with its shared_ptr bookkeeping
    /// takes 24 bytes with libstdc++. Larger requests bypass the pool.
    static constexpr std::size_t kBlockSize = 32;

    /// A block of kBlockSize bytes, aligned like operator new's.
    [[nodiscard]] static void* Allocate();
    /// Returns a block from Allocate, on any thread.
    static void Free(void* block) noexcept;
};

/// The allocator Submit gives std::allocate_shared: the counter and its
/// shared_ptr bookkeeping share one pool block.
template <typename T>
struct JobCounterAllocator {
    using value_type = T;

    JobCounterAllocator() = default;
    template <typename U>
    JobCounterAllocator(const JobCounterAllocator<U>& /*other*/) noexcept {}  // NOLINT: rebinding is implicit

    [[nodiscard]] T* allocate(std::size_t n) {
        if (!FitsBlock(n)) {
            return static_cast<T*>(::operator new(n * sizeof(T)));
        }
        return static_cast<T*>(JobCounterPool::Allocate());
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (!FitsBlock(n)) {
            ::operator delete(p);
            return;
        }
        JobCounterPool::Free(p);
    }

    template <typename U>
    bool operator==(const JobCounterAllocator<U>& /*other*/) const noexcept {
        return true;
    }

private:
    static constexpr bool FitsBlock(std::size_t n) {
        return n == 1 && sizeof(T) <= JobCounterPool::kBlockSize &&
               alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    }
};

}  // namespace kavo::core
