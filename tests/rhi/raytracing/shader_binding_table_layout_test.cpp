// The shader binding table's layout: aligned handle stride, region offsets
// and sizes at the base alignment, and where each group's handle goes.

#include <gtest/gtest.h>

#include <vector>

#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

TEST(ShaderBindingTableLayoutTest, RegionsAndHandlePlacement) {
    struct Case {
        const char* label;
        std::uint32_t handleSize, handleAlignment, baseAlignment, misses, hits;
        // In the order the checks below read them: stride, then offset and size of raygen, miss
        // and hit, then the total.
        ShaderBindingTableLayout expected;
        // Group 0 is raygen, followed by the misses and then the hits, so a row needs 1 + misses +
        // hits entries. The last loop runs over this list, and a group left out of it goes
        // unchecked.
        std::vector<std::uint64_t> handleOffsets;  // by group
    };
    // The fourth row traced: handles of 32 bytes keep a stride of 32, and raygen's one handle is
    // padded to 64. Three misses take 96 bytes, padded to 128, so hits start at 64 + 128 = 192 and
    // their 64 bytes end at 256. Inside a region handles advance by the stride alone: misses at
    // 64, 96 and 128, hits at 192 and 224.
    const Case cases[] = {
        {"lavapipe, one miss and one hit", 32, 16, 32, 1, 1, {32, 0, 32, 32, 32, 64, 32, 96}, {0, 32, 64}},
        {"lavapipe, two misses and one hit", 32, 16, 32, 2, 1, {32, 0, 32, 32, 64, 96, 32, 128}, {0, 32, 64, 96}},
        {"invented (32, 64, 32), one and one", 32, 32, 64, 1, 1, {32, 0, 64, 64, 64, 128, 64, 192}, {0, 64, 128}},
        {"invented (32, 64, 32), three misses and two hits", 32, 32, 64, 3, 2,
         {32, 0, 64, 64, 128, 192, 64, 256}, {0, 64, 96, 128, 192, 224}},
        {"a handle size off the alignment is rounded up", 20, 16, 64, 1, 1, {32, 0, 64, 64, 64, 128, 64, 192},
         {0, 64, 128}},
    };
    for (const Case& c : cases) {
        const ShaderBindingTableLayout got =
            ComputeShaderBindingTableLayout(c.handleSize, c.handleAlignment, c.baseAlignment, c.misses, c.hits);
        EXPECT_EQ(got.handleStride, c.expected.handleStride) << c.label;
        EXPECT_EQ(got.raygenOffset, c.expected.raygenOffset) << c.label;
        EXPECT_EQ(got.raygenSize, c.expected.raygenSize) << c.label;
        EXPECT_EQ(got.missOffset, c.expected.missOffset) << c.label;
        EXPECT_EQ(got.missSize, c.expected.missSize) << c.label;
        EXPECT_EQ(got.hitOffset, c.expected.hitOffset) << c.label;
        EXPECT_EQ(got.hitSize, c.expected.hitSize) << c.label;
        EXPECT_EQ(got.totalSize, c.expected.totalSize) << c.label;
        for (std::uint32_t g = 0; g < c.handleOffsets.size(); ++g) {
            EXPECT_EQ(ShaderBindingTableHandleOffset(got, c.misses, g), c.handleOffsets[g]) << c.label << " group " << g;
        }
    }
}

}  // namespace
}  // namespace kavo::test
