/*
 * Compares the mesh vertex attribute table and its binding with a layout written out by hand, so a
 * changed location, format, offset or stride fails here.
 */
#include "engine/rhi/private/meshes/mesh_vertex_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo::test {
namespace {

using rhi::Format;

// The scene and shadow pipelines read the vertex through this table: six
// attributes over the 100-byte vertex of binding 0.
TEST(MeshVertexInput, SixAttributesOverTheHundredByteVertex) {
    struct Expected {
        std::uint32_t location;
        Format format;
        std::uint32_t offset;
    };
    // Up to 32 each offset is the sum of the sizes before it (12 + 12 = 24, 24 + 8 = 32). Bytes 44
    // to 59 and 92 to 99 belong to no attribute, hence the jump to 60.
    const std::vector<Expected> expected = {
        {0, Format::RGB32Float, 0},  {1, Format::RGB32Float, 12}, {2, Format::RG32Float, 24},
        {3, Format::RGB32Float, 32}, {4, Format::RGBA32Uint, 60}, {5, Format::RGBA32Float, 76},
    };
    const std::vector<rhi::VertexAttributeDesc> attributes = rhi::MeshVertexAttributes();
    // Fatal, because the loop indexes both lists.
    ASSERT_EQ(attributes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(attributes[i].location, expected[i].location);
        EXPECT_EQ(attributes[i].binding, 0u);
        EXPECT_EQ(attributes[i].format, expected[i].format);
        EXPECT_EQ(attributes[i].offset, expected[i].offset);
    }
    const rhi::VertexBindingDesc binding = rhi::MeshVertexBinding();
    EXPECT_EQ(binding.binding, 0u);
    EXPECT_EQ(binding.stride, 100u);
    EXPECT_FALSE(binding.perInstance);
}

}  // namespace
}  // namespace kavo::test
