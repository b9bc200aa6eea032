/*
 * Checks the CPU bake of mesh distance volumes from the bottom up: first the float-to-half
 * truncation, then the voxel grid, then whole volumes. The volume test relies on the other two,
 * since it compares each picked sample with AnalyticSDF at MeshSdfVoxelCentre and allows only the
 * error that truncation can cause. One sample array is reused for every type, so each bake has to
 * overwrite all that the last one left.
 */
#include "engine/rhi/private/sdf/mesh_sdf_bake.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "engine/rhi/private/sdf/analytic_sdf.h"

namespace kavo::rhi {
namespace {

struct HalfCase {
    // Raw bits, so that NaN, infinity and negative zero reach the conversion exactly as listed.
    std::uint32_t floatBits;
    std::uint16_t half;
    const char* what;
};

TEST(MeshSdfBakeTest, HalfTruncationAtItsBoundaries) {
    const HalfCase cases[] = {
        {0x00000000u, 0x0000u, "zero"},
        {0x80000000u, 0x8000u, "negative zero"},
        {0x38000000u, 0x0000u, "2^-15: exponent 112 flushes"},
        {0xB87FFFFFu, 0x8000u, "exponent 112, negative, full mantissa: signed zero"},
        {0x38800000u, 0x0400u, "2^-14: exponent 113, the smallest normal half"},
        {0xB8FFFFFFu, 0x87FFu, "exponent 113, negative, full mantissa"},
        {0x47000000u, 0x7800u, "2^15: exponent 142"},
        {0x477FE000u, 0x7BFFu, "65504: the largest half, exactly"},
        {0xC77FFFFFu, 0xFBFFu, "-65535.996: exponent 142 truncates where rounding would overflow"},
        {0x47800000u, 0x7BFFu, "65536: exponent 143 saturates"},
        {0xC7800000u, 0xFBFFu, "-65536: saturates with its sign"},
        {0x7F800000u, 0x7BFFu, "infinity"},
        {0xFF800000u, 0xFBFFu, "negative infinity"},
        {0x7FC00000u, 0x7BFFu, "NaN"},
        {0x3F803000u, 0x3C01u, "1 + 2^-10 + 2^-11: rounding would give 0x3C02"},
        {0xBF000000u, 0xB800u, "-0.5"},
        {0x3FBFFFFFu, 0x3DFFu, "1.4999999: the dropped bits are all ones"},
    };
    for (const HalfCase& c : cases) {
        // Halves are compared as integers, which tells 0x8000 from 0x0000. For 0x477FE000 the
        // exponent 142 becomes 142 - 112 = 30 and the mantissa 0x7FE000 >> 13 = 0x3FF, giving
        // 0x7BFF.
        EXPECT_EQ(TruncateToHalf(std::bit_cast<float>(c.floatBits)), c.half) << c.what;
    }
}

TEST(MeshSdfBakeTest, VoxelCentresSpanTheVolume) {
    // Centres are 3/32 apart and start half a step inside -1.5: 16.5 * 0.09375 - 1.5 = 0.046875.
    EXPECT_FLOAT_EQ(MeshSdfVoxelCentre(0), -1.453125f);
    EXPECT_FLOAT_EQ(MeshSdfVoxelCentre(16), 0.046875f);
    EXPECT_FLOAT_EQ(MeshSdfVoxelCentre(31), 1.453125f);
}

// Samples lie x fastest, then y, then z; each is the distance at its voxel
// centre truncated towards zero by less than one half-float step.
TEST(MeshSdfBakeTest, VolumesHoldTheTruncatedDistanceAtEachVoxelCentre) {
    std::vector<std::uint16_t> samples(kMeshSdfSampleCount);
    const std::span<std::uint16_t, kMeshSdfSampleCount> view(samples.data(), samples.size());
    struct Voxel {
        std::uint32_t x, y, z;
    };
    // {5, 20, 9} differs on every axis, so a bake with swapped axes would not match there.
    const Voxel voxels[] = {{0, 16, 16}, {16, 0, 16}, {16, 16, 0}, {31, 31, 31}, {16, 16, 16}, {5, 20, 9}, {0, 0, 0}};
    for (std::uint32_t type = 0; type < 4; ++type) {
        BakeMeshSDFSamples(type, view);
        for (const Voxel& v : voxels) {
            const glm::vec3 centre(MeshSdfVoxelCentre(v.x), MeshSdfVoxelCentre(v.y), MeshSdfVoxelCentre(v.z));
            const float exact = AnalyticSDF(type, centre);
            const float stored = glm::unpackHalf1x16(samples[v.x + 32 * v.y + 1024 * v.z]);
            EXPECT_LE(std::abs(stored), std::abs(exact)) << "type " << type << " voxel " << v.x << "," << v.y << ","
                                                         << v.z;
            // A normal half has 10 mantissa bits, so one step is at most 1/1024 of the value. A
            // distance flushed to zero below 2^-14 could break this bound.
            EXPECT_LT(std::abs(exact - stored), std::abs(exact) * (1.0f / 1024.0f) + 1e-7f)
                << "type " << type << " voxel " << v.x << "," << v.y << "," << v.z;
            EXPECT_EQ(std::signbit(stored), std::signbit(exact));
        }
    }
    // The plane is thin in y only: off its rim along x, far off its faces along y.
    BakeMeshSDFSamples(1, view);
    EXPECT_NEAR(glm::unpackHalf1x16(samples[0 + 32 * 16 + 1024 * 16]), 0.9537f, 1e-3f);
    // The half thickness is 0.01: 1.453125 - 0.01 = 1.443125.
    EXPECT_NEAR(glm::unpackHalf1x16(samples[16 + 32 * 0 + 1024 * 16]), 1.4431f, 1e-3f);
    // Slots without a shape bake all zeros, over whatever the array held.
    for (std::uint32_t type : {4u, 568u}) {
        BakeMeshSDFSamples(type, view);
        for (std::uint16_t s : samples) {
            ASSERT_EQ(s, 0u) << "type " << type;
        }
        // Refills the array with the sphere; otherwise slot 568 would find the zeros of slot 4 and
        // pass without writing.
        BakeMeshSDFSamples(2, view);
    }
}

}  // namespace
}  // namespace kavo::rhi
