/*
 * Exercises a bump allocator through its observable state: the offset of each returned pointer
 * from the buffer start, the used byte count, and null for a request that doesn't fit. The frame
 * allocator tests then go through one shared holder, which is emptied, filled by Init, refilled
 * and emptied again, so they leave nothing installed for later tests.
 */
#include "engine/core/memory/linear_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "engine/core/memory/frame_allocator.h"

namespace kavo::core {
namespace {

std::ptrdiff_t OffsetOf(const LinearAllocator& a, const void* p) {
    return static_cast<const unsigned char*>(p) - static_cast<const unsigned char*>(a.GetBuffer());
}

TEST(LinearAllocatorTest, BumpsWithAlignmentAndRefusesWhenExhausted) {
    LinearAllocator a(std::malloc(100), 100);
    void* first = a.Allocate(10, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OffsetOf(a, first), 0);
    // The first 10 bytes end at offset 10; the next multiple of 16 is 16, so 6 bytes become
    // padding and usage is 16 + 8 = 24.
    void* second = a.Allocate(8, 16);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(OffsetOf(a, second), 16);
    EXPECT_EQ(a.GetUsed(), 24u);
    // Offset 24 already suits alignment 4, but 24 + 80 = 104 is over 100. A refused request must
    // leave the count as it was.
    EXPECT_EQ(a.Allocate(80, 4), nullptr);
    EXPECT_EQ(a.GetUsed(), 24u);
    a.Free(second);  // does nothing
    EXPECT_EQ(a.GetUsed(), 24u);

    // Exactly filling the block works; one byte more does not.
    void* rest = a.Allocate(76, 1);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(a.GetUsed(), 100u);
    EXPECT_EQ(a.Allocate(1, 1), nullptr);
    EXPECT_NE(a.Allocate(0, 1), nullptr);  // nothing asked, nothing used

    a.Reset();
    EXPECT_EQ(a.GetUsed(), 0u);
    EXPECT_EQ(OffsetOf(a, a.Allocate(10, 1)), 0);
}

TEST(LinearAllocatorTest, ZeroSizeAtStartReturnsTheBufferItself) {
    LinearAllocator a(std::malloc(16), 16);
    EXPECT_EQ(a.Allocate(0, 1), a.GetBuffer());
    EXPECT_EQ(a.GetUsed(), 0u);
}

TEST(LinearAllocatorTest, HugeRequestsDoNotWrapAround) {
    LinearAllocator a(std::malloc(64), 64);
    ASSERT_NE(a.Allocate(3, 1), nullptr);
    EXPECT_EQ(a.Allocate(SIZE_MAX, 1), nullptr);
    // With 3 bytes used, 3 + (SIZE_MAX - 2) wraps to 0, so a bounds check that adds before
    // comparing would accept this.
    EXPECT_EQ(a.Allocate(SIZE_MAX - 2, 1), nullptr);
    EXPECT_EQ(a.Allocate(1, std::size_t{1} << 63), nullptr);
    EXPECT_EQ(a.GetUsed(), 3u);
}

TEST(FrameAllocatorTest, InitInstallsAFreshAllocatorAndGetCanBeReset) {
    FrameAllocator::Get().reset();
    EXPECT_EQ(FrameAllocator::Get(), nullptr);
    ASSERT_TRUE(FrameAllocator::Init(FrameAllocator::kDefaultCapacity));
    ASSERT_NE(FrameAllocator::Get(), nullptr);
    EXPECT_EQ(FrameAllocator::Get()->GetCapacity(), 16777216u);
    ASSERT_NE(FrameAllocator::Get()->Allocate(1000, 8), nullptr);
    EXPECT_EQ(FrameAllocator::Get()->GetUsed(), 1000u);

    ASSERT_TRUE(FrameAllocator::Init(4096));  // replaces the previous one
    EXPECT_EQ(FrameAllocator::Get()->GetCapacity(), 4096u);
    EXPECT_EQ(FrameAllocator::Get()->GetUsed(), 0u);

    FrameAllocator::Get().reset();
    EXPECT_EQ(FrameAllocator::Get(), nullptr);
}

}  // namespace
}  // namespace kavo::core
