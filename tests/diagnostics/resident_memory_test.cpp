/*
 * Checks that the resident-memory reading is nonzero and rises once a large heap block has been
 * written to.
 */
#include "engine/diagnostics/resident_memory.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavo::diagnostics {
namespace {

TEST(ResidentMemoryTest, GrowsWhenPagesAreTouched) {
    const std::uint64_t before = ReadResidentBytes();
    EXPECT_GT(before, 0u);
    constexpr std::size_t kBytes = 64u << 20;
    auto block = std::make_unique<unsigned char[]>(kBytes);
    for (std::size_t i = 0; i < kBytes; i += 4096) {
        block[i] = static_cast<unsigned char>(i);
    }
    // Half of the 64 MiB is enough, which leaves room for other pages being released meanwhile.
    EXPECT_GE(ReadResidentBytes(), before + kBytes / 2);
    EXPECT_NE(block[4096], 1);  // keeps the writes
}

}  // namespace
}  // namespace kavo::diagnostics
