/*
 * Exercises the host memory allocator behind a Vulkan command pool, first by itself and then
 * through a real command buffer. FinishReset opens a recording: if the blocks of the previous one
 * were all freed, their slabs are rewound and handed out again from the start, otherwise
 * allocation falls back to free lists. LiveBlocks, SlabBytes and Rewinds are the counters that let
 * the tests tell these paths apart.
 */
#include "engine/rhi/private/vulkan/commands/command_pool_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "tests/rhi/rhi_test_support.h"

namespace kavo::test {
namespace {

using rhi::vulkan::CommandPoolAllocator;

bool AlignedTo(const void* p, std::size_t alignment) {
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

TEST(CommandPoolAllocator, BlocksAreAlignedDistinctAndKeepTheirBytes) {
    CommandPoolAllocator memory;
    struct Case {
        std::size_t size;
        std::size_t alignment;
    };
    // Pooled sizes around the granule, the largest pooled size, heap sizes,
    // and alignments beyond 16, in and out of a recording.
    const Case cases[] = {{0, 1},  {1, 1},   {15, 8},    {16, 16},  {17, 4},    {1024, 16},
                          {1025, 8}, {64, 64}, {4096, 256}, {100000, 16}, {24, 128}};
    for (const bool recording : {false, true}) {
        // The first pass runs before FinishReset and so outside a recording, the second inside
        // one; both must give the same guarantees.
        if (recording) {
            memory.FinishReset();
        }
        std::vector<std::pair<std::uint8_t*, std::size_t>> blocks;
        for (const Case& c : cases) {
            auto* block = static_cast<std::uint8_t*>(memory.Allocate(c.size, c.alignment));
            ASSERT_NE(block, nullptr) << c.size;
            // Requests below 16 still get 16-byte alignment, so {1, 1} is checked against 16 and
            // {24, 128} against 128.
            EXPECT_TRUE(AlignedTo(block, std::max<std::size_t>(c.alignment, 16))) << c.size << "/" << c.alignment;
            // Each block gets its own fill value, 1 to 11, and is checked only after the last one
            // is written, so an overlap shows up as a wrong byte. The zero-size block has no bytes
            // to fill but still counts as live.
            std::memset(block, static_cast<int>(blocks.size() + 1), c.size);
            blocks.emplace_back(block, c.size);
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            for (std::size_t b = 0; b < blocks[i].second; ++b) {
                ASSERT_EQ(blocks[i].first[b], static_cast<std::uint8_t>(i + 1)) << "block " << i << " byte " << b;
            }
        }
        EXPECT_EQ(memory.LiveBlocks(), blocks.size());
        for (const auto& [block, size] : blocks) {
            memory.Free(block);
        }
        EXPECT_EQ(memory.LiveBlocks(), 0u);
    }
    memory.Free(nullptr);
    EXPECT_EQ(memory.Allocate(16, 3), nullptr) << "not a power of two";
    // Rounding this size up to 16 or adding a header would wrap around to a small number, so the
    // request has to fail instead.
    EXPECT_EQ(memory.Allocate(SIZE_MAX - 8, 16), nullptr);
}

// Follows one block through the four forms of reallocation: null allocates, growing and shrinking
// copy the bytes that fit, and size 0 frees. One live block after the two moves shows that the old
// blocks were released.
TEST(CommandPoolAllocator, ReallocationKeepsTheSmallerOfBothSizes) {
    CommandPoolAllocator memory;
    auto* block = static_cast<std::uint8_t*>(memory.Reallocate(nullptr, 40, 8));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 40; ++i) {
        block[i] = static_cast<std::uint8_t>(i);
    }
    auto* grown = static_cast<std::uint8_t*>(memory.Reallocate(block, 5000, 16));  // pooled to heap
    ASSERT_NE(grown, nullptr);
    auto* shrunk = static_cast<std::uint8_t*>(memory.Reallocate(grown, 10, 16));  // heap to pooled
    ASSERT_NE(shrunk, nullptr);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(shrunk[i], i);
    }
    EXPECT_EQ(memory.LiveBlocks(), 1u);
    EXPECT_EQ(memory.Reallocate(shrunk, 0, 16), nullptr);  // size 0 frees
    EXPECT_EQ(memory.LiveBlocks(), 0u);
}

TEST(CommandPoolAllocator, ARecordingFreedByItsResetIsReusedFromTheStart) {
    CommandPoolAllocator memory;
    void* before = memory.Allocate(48, 8);  // outside a recording: a free-list block
    const auto record = [&memory] {
        memory.FinishReset();
        std::vector<void*> blocks;
        for (int i = 0; i < 5000; ++i) {
            // Sizes cycle through 80, 96 and 112 bytes, about 480,000 bytes in 5000 blocks.
            blocks.push_back(memory.Allocate(80 + (i % 3) * 16, 8));
        }
        for (void* block : blocks) {
            memory.Free(block);
        }
        return blocks;
    };
    const std::vector<void*> first = record();  // spans several growing slabs
    const std::size_t held = memory.SlabBytes();
    // Merging moves the storage, so addresses are compared from this recording on and not with the
    // first one.
    const std::vector<void*> second = record();  // those slabs, merged into one
    EXPECT_EQ(memory.SlabBytes(), held) << "merged, not grown";
    const std::vector<void*> third = record();
    EXPECT_EQ(third, second) << "the same places, in the same order";
    // The first FinishReset had no recording behind it to rewind; only the second and third count.
    EXPECT_EQ(memory.Rewinds(), 2u);
    EXPECT_EQ(memory.SlabBytes(), held);
    memory.Free(before);  // not part of any recording: its own header says where it goes
    EXPECT_EQ(memory.LiveBlocks(), 0u);
}

// A rewind would hand out memory that is still in use, so a single survivor must prevent it. The
// pattern in the kept block and the address check in each round would reveal a reuse.
TEST(CommandPoolAllocator, ABlockKeptPastAResetIsNeverHandedOutAgainWhileLive) {
    CommandPoolAllocator memory;
    memory.FinishReset();
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i) {
        blocks.push_back(memory.Allocate(64, 8));
    }
    void* kept = blocks[37];
    std::memset(kept, 0x5A, 64);
    for (void* block : blocks) {
        if (block != kept) {
            memory.Free(block);
        }
    }
    memory.FinishReset();  // one block survived: no rewind, from now on free lists
    EXPECT_EQ(memory.Rewinds(), 0u);
    for (int round = 0; round < 3; ++round) {
        std::vector<void*> recording;
        for (int i = 0; i < 200; ++i) {
            void* block = memory.Allocate(64, 8);
            ASSERT_NE(block, kept);
            recording.push_back(block);
        }
        for (void* block : recording) {
            memory.Free(block);
        }
        // The kept block is still live here, so these resets must not rewind either, although the
        // round freed its own blocks.
        memory.FinishReset();
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(static_cast<std::uint8_t*>(kept)[i], 0x5A);
    }
    memory.Free(kept);  // the survivor joins the free lists
    EXPECT_EQ(memory.LiveBlocks(), 0u);
    EXPECT_EQ(memory.Rewinds(), 0u);
}

// A suite name of its own, because GoogleTest does not allow TEST and TEST_F under the same name.
class CommandPoolAllocatorDeviceTest : public RhiDeviceTest {};

TEST_F(CommandPoolAllocatorDeviceTest, TheDriverFreesEveryRecordedCommandAtReset) {
    // What the rewind relies on, checked against the driver in use: after
    // the second of two equal recordings the slabs are reused, not grown.
    auto commands = device->CreateCommandBuffer();
    ASSERT_NE(commands, nullptr);
    // Nothing is submitted, so the command buffer is never pending and can be recorded again
    // without waiting on a fence.
    const auto record = [&] {
        commands->Begin();
        for (int i = 0; i < 20000; ++i) {
            const float constants[4] = {static_cast<float>(i), 0.0f, 0.0f, 0.0f};
            vkCmdSetBlendConstants(commands->GetHandle(), constants);
        }
        commands->End();
    };
    record();
    const std::size_t held = commands->GetHostMemory().SlabBytes();
    EXPECT_GT(held, 0u) << "the driver records into the pool's host memory";
    for (int i = 0; i < 3; ++i) {
        record();
    }
    // Three recordings followed the first, and each must have found its predecessor fully freed. A
    // driver that kept even one block would leave this count lower.
    EXPECT_EQ(commands->GetHostMemory().Rewinds(), 3u);
    EXPECT_EQ(commands->GetHostMemory().SlabBytes(), held);
}

}  // namespace
}  // namespace kavo::test
