#include "engine/core/hashing/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace kavo::core {
namespace {

TEST(Crc32Test, CheckValue) {
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
}

// Both paths against zlib over lengths that exercise the folding loop, the
// 16-byte tail, the table tail and odd alignments; also as a running CRC.
TEST(Crc32Test, MatchesZlibOnBothPaths) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> data(5000);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    for (const detail::Crc32Path path :
         {detail::Crc32Path::Clmul512, detail::Crc32Path::Clmul128, detail::Crc32Path::Tables}) {
        const int hardware = static_cast<int>(path);
        detail::Crc32LimitPath(path);
        for (const std::size_t offset : {0u, 1u, 7u}) {
            for (const std::size_t size :
                 {0u, 1u, 15u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 255u, 256u, 271u, 320u, 1000u, 4096u}) {
                const std::uint8_t* p = data.data() + offset;
                const auto expected = static_cast<std::uint32_t>(::crc32(0, p, static_cast<uInt>(size)));
                EXPECT_EQ(Crc32(p, size), expected) << hardware << " " << offset << " " << size;
                const std::size_t half = size / 2;
                EXPECT_EQ(Crc32(p + half, size - half, Crc32(p, half)), expected) << "running " << size;
            }
        }
    }
    detail::Crc32LimitPath(detail::Crc32Path::Clmul512);
}

}  // namespace
}  // namespace kavo::core
