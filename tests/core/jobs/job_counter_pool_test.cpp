#include "engine/core/jobs/job_counter_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace kavo::core {
namespace {

// Blocks travel the way job counters do: made on one thread, freed on others
// that then exit, made again elsewhere. Far more blocks than a thread keeps,
// so they pass through the shared depot and past its limit. A block handed
// out twice while live, or freed memory handed out again wrongly, shows up
// as a duplicate address here or as a sanitizer error.
TEST(JobCounterPoolTest, BlocksFreedOnExitingThreadsAreReusedWithoutOverlap) {
    constexpr std::size_t kBlocks = 40000;
    std::vector<void*> blocks(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks[i] = JobCounterPool::Allocate();
        std::memset(blocks[i], static_cast<int>(i & 0xFF), JobCounterPool::kBlockSize);
    }
    std::vector<std::thread> freers;
    for (std::size_t t = 0; t < 4; ++t) {
        freers.emplace_back([&blocks, t] {
            for (std::size_t i = t; i < kBlocks; i += 4) {
                JobCounterPool::Free(blocks[i]);
            }
        });
    }
    for (auto& thread : freers) {
        thread.join();
    }
    std::thread([&] {
        std::set<void*> live;
        std::vector<void*> again;
        for (std::size_t i = 0; i < kBlocks; ++i) {
            void* block = JobCounterPool::Allocate();
            std::memset(block, 0x5A, JobCounterPool::kBlockSize);
            EXPECT_TRUE(live.insert(block).second) << "block handed out twice";
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
            again.push_back(block);
        }
        for (void* block : again) {
            JobCounterPool::Free(block);
        }
    }).join();
}

}  // namespace
}  // namespace kavo::core
