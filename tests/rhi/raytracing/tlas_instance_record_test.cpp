// The 64-byte TLAS instance of an entity, byte for byte.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/core/components/transform.h"
#include "engine/rhi/private/raytracing/tlas_instance_record.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Copies the float's own bytes, which needs no alignment in the array. The offset must leave room
// for 4 bytes, so 60 is the largest.
void PutFloat(std::array<std::uint8_t, 64>& bytes, std::size_t offset, float value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

TEST(TLASInstanceRecordTest, TranslatedRotatedScaledEntityOnSlot7) {
    // A third of a turn about (1, 1, 1): x goes to y, y to z, z to x, every
    // matrix element exact in floats.
    Transform t;
    t.position = {1.0f, 2.0f, 3.0f};
    t.rotation = glm::quat(0.5f, 0.5f, 0.5f, 0.5f);
    t.scale = {2.0f, 3.0f, 4.0f};
    const VkAccelerationStructureInstanceKHR instance =
        MakeTLASInstance(t.GetLocalMatrix(), 7, 0x1122334455667788ull);

    std::array<std::uint8_t, 64> expected{};
    // Three rows of four floats, stored row by row, whereas glm stores columns. Scale acts before
    // rotation: x is doubled and turned to y, giving the 2 in row 1, y becomes 3 along z and z
    // becomes 4 along x. The last column is the position.
    const float rows[3][4] = {{0, 0, 4, 1}, {2, 0, 0, 2}, {0, 3, 0, 3}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            PutFloat(expected, static_cast<std::size_t>(r * 16 + c * 4), rows[r][c]);
        }
    }
    // Little-endian: slot 7 in 24 bits and the mask 0xFF, then a 24-bit table offset of 0 and the
    // flags byte 1, then the address, lowest byte first.
    const std::uint8_t tail[16] = {0x07, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x01,
                                   0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    std::memcpy(expected.data() + 48, tail, 16);

    std::array<std::uint8_t, 64> got{};
    std::memcpy(got.data(), &instance, 64);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(got[i], expected[i]) << "byte " << i;
    }
}

TEST(TLASInstanceRecordTest, CustomIndexKeepsEverySlot) {
    // Slots above 255 spill into the second byte: 568 is 0x238, stored as 0x38, 0x02, 0x00. The
    // mask that shares the same 32-bit word must stay 0xFF.
    for (const std::uint32_t slot : {0u, 9u, 255u, 256u, 568u}) {
        const VkAccelerationStructureInstanceKHR instance = MakeTLASInstance(glm::mat4(1.0f), slot, 8);
        std::uint8_t bytes[64];
        std::memcpy(bytes, &instance, 64);
        EXPECT_EQ(bytes[48] | (bytes[49] << 8) | (bytes[50] << 16), static_cast<int>(slot));
        EXPECT_EQ(bytes[51], 0xFF);
        EXPECT_EQ(bytes[55], 0x01);
    }
}

}  // namespace
}  // namespace kavo::test
