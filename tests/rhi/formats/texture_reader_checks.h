#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/rhi/formats/parsed_texture.h"

namespace kavo::test {

/// Writes `value` little-endian at `offset`, as the texture containers store
/// their header fields.
inline void Put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void Put64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
    Put32(bytes, offset, static_cast<std::uint32_t>(value));
    Put32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

/// A level a reader must find: where its bytes start in the file, how many
/// there are and the side of the (square) level.
struct ExpectedLevel {
    std::size_t offset;
    std::uint64_t size;
    std::uint32_t side;
};

/// The parsed levels point into `file` itself (no copy), in mip order.
inline void ExpectLevels(const rhi::ParsedTexture& t, const std::uint8_t* file,
                         const std::vector<ExpectedLevel>& levels) {
    ASSERT_EQ(t.levels.size(), levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(t.levels[i].data, file + levels[i].offset) << i;
        EXPECT_EQ(t.levels[i].size, levels[i].size) << i;
        EXPECT_EQ(t.levels[i].width, levels[i].side) << i;
        EXPECT_EQ(t.levels[i].height, levels[i].side) << i;
    }
}

}  // namespace kavo::test
