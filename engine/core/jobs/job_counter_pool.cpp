#include "engine/core/jobs/job_counter_pool.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kavo::core {
namespace {

// Blocks a thread passes to or takes from the depot at once, and the most a
// thread keeps: twice that, so that a thread alternating between making and
// freeing counters does not visit the depot at every turn.
constexpr std::size_t kBatch = 256;
constexpr std::size_t kThreadCache = 2 * kBatch;
// Blocks the depot keeps for other threads; beyond that they go back to the
// heap, so a burst of counters does not hold its memory forever.
constexpr std::size_t kDepotLimit = 64 * kBatch;
constexpr std::size_t kPrefetchAhead = 4;

struct Depot {
    std::mutex lock;
    std::vector<void*> blocks;
};

// Never destroyed: counters may still be freed while the process exits,
// after every static object of this file would be gone.
Depot& GetDepot() {
    static Depot* depot = new Depot();
    return *depot;
}

// Trivially destructible, so it stays usable on this thread while other
// objects are destroyed at thread or process exit; CacheCloser empties it
// when the thread ends.
struct ThreadCache {
    void* blocks[kThreadCache];
    std::size_t count;
    bool closed;  // the thread is exiting: blocks go to the depot directly
};
thread_local ThreadCache t_cache{};

void GiveToDepot(void* const* blocks, std::size_t count) {
    Depot& depot = GetDepot();
    std::size_t kept = 0;
    {
        std::lock_guard lock(depot.lock);
        kept = std::min(count, kDepotLimit - std::min(kDepotLimit, depot.blocks.size()));
        depot.blocks.insert(depot.blocks.end(), blocks, blocks + kept);
    }
    for (std::size_t i = kept; i < count; ++i) {
        ::operator delete(blocks[i]);
    }
}

struct CacheCloser {
    CacheCloser() = default;
    CacheCloser(const CacheCloser&) = delete;
    CacheCloser& operator=(const CacheCloser&) = delete;
    ~CacheCloser() {
        GiveToDepot(t_cache.blocks, t_cache.count);
        t_cache.count = 0;
        t_cache.closed = true;
    }
};

// The calling thread's cache, set to be emptied when the thread ends.
ThreadCache& Cache() {
    thread_local const CacheCloser closer;
    return t_cache;
}

}  // namespace

void* JobCounterPool::Allocate() {
    ThreadCache& cache = Cache();
    if (cache.count == 0 && !cache.closed) {
        Depot& depot = GetDepot();
        std::lock_guard lock(depot.lock);
        const std::size_t take = std::min(kBatch, depot.blocks.size());
        const auto first = depot.blocks.end() - static_cast<std::ptrdiff_t>(take);
        std::copy(first, depot.blocks.end(), cache.blocks);
        depot.blocks.erase(first, depot.blocks.end());
        cache.count = take;
    }
    if (cache.count == 0) {
        return ::operator new(kBlockSize);
    }
    if (cache.count > kPrefetchAhead) {
        // Blocks usually come back from the workers that freed them: ask
        // for the next ones early so that writing a new counter does not
        // wait for the transfer.
        __builtin_prefetch(cache.blocks[cache.count - 1 - kPrefetchAhead], 1);
    }
    return cache.blocks[--cache.count];
}

void JobCounterPool::Free(void* block) noexcept {
    ThreadCache& cache = Cache();
    if (cache.closed) {
        GiveToDepot(&block, 1);
        return;
    }
    if (cache.count == kThreadCache) {
        GiveToDepot(cache.blocks + kThreadCache - kBatch, kBatch);
        cache.count -= kBatch;
    }
    cache.blocks[cache.count++] = block;
}

}  // namespace kavo::core
