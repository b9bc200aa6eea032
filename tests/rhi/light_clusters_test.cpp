#include "engine/rhi/light_clusters.h"

#include <gtest/gtest.h>

#include <vector>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

namespace kavo::test {
namespace {

using rhi::BuildLightClusters;
using rhi::ClusterBox;
using rhi::ClusterGridInput;
using rhi::ClusterGridOutput;
using rhi::ClusterGridParams;
using rhi::ComputeClusterBounds;

// A left-handed, depth 0..1 perspective with focal length 1 (90 degrees,
// square): a view point (x, y, z) lands on NDC (x / z, y / z). With near 1
// and far 4 every number below is exact in floats.
glm::mat4 UnitProjection(float n, float f) {
    glm::mat4 p(0.0f);
    p[0][0] = 1.0f;
    p[1][1] = 1.0f;
    p[2][2] = f / (f - n);
    p[2][3] = 1.0f;
    p[3][2] = -f * n / (f - n);
    return p;
}

void ExpectBox(const ClusterBox& box, glm::vec3 min, glm::vec3 max) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.min[i], min[i], 1e-5f) << "min " << i;
        EXPECT_NEAR(box.max[i], max[i], 1e-5f) << "max " << i;
    }
}

TEST(LightClusters, BoxesSpanTheTileBetweenExponentialSlices) {
    const ClusterGridParams params{2, 1, 2, 1.0f, 4.0f};  // slices [1, 2] and [2, 4]
    const glm::mat4 inverse = glm::inverse(UnitProjection(1.0f, 4.0f));
    ExpectBox(ComputeClusterBounds(params, inverse, 0, 0, 0), {-2, -2, 1}, {0, 2, 2});
    ExpectBox(ComputeClusterBounds(params, inverse, 1, 0, 0), {0, -2, 1}, {2, 2, 2});
    ExpectBox(ComputeClusterBounds(params, inverse, 1, 0, 1), {0, -4, 2}, {4, 4, 4});
    // Without depth slices both depths are the near plane.
    const ClusterGridParams flat{1, 1, 0, 1.0f, 4.0f};
    ExpectBox(ComputeClusterBounds(flat, inverse, 0, 0, 0), {-1, -1, 1}, {1, 1, 1});
}

TEST(LightClusters, AssignsSpheresToTouchedBoxesInInputOrder) {
    const ClusterGridParams params{2, 1, 2, 1.0f, 4.0f};
    // The view moves the world 1 unit forward.
    const glm::vec4 lights[] = {
        {-1.0f, 0.0f, 0.5f, 0.25f},  // view (-1, 0, 1.5): cluster (0, 0, 0) only
        {3.0f, 0.0f, 2.0f, 0.5f},    // view (3, 0, 3): cluster (1, 0, 1) only
        {0.0f, 0.0f, 1.0f, 0.1f},    // view (0, 0, 2): on the corner shared by all four
    };
    ClusterGridInput input;
    input.view = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    input.projection = UnitProjection(1.0f, 4.0f);
    input.lights = lights;
    input.lightCount = 3;
    ClusterGridOutput out;
    out.indices = {99, 99};  // replaced, not appended to
    BuildLightClusters(params, input, out);
    EXPECT_EQ(out.offsets, (std::vector<std::uint32_t>{0, 2, 3, 4}));
    EXPECT_EQ(out.counts, (std::vector<std::uint32_t>{2, 1, 1, 2}));
    EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{0, 2, 2, 2, 1, 2}));

    // The renderer builds into one output every frame: nothing of the
    // earlier build (more lights, other hits) may remain.
    input.lights = lights + 1;  // the second light alone: cluster 3
    input.lightCount = 1;
    BuildLightClusters(params, input, out);
    EXPECT_EQ(out.offsets, (std::vector<std::uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(out.counts, (std::vector<std::uint32_t>{0, 0, 0, 1}));
    EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{0}));
}

TEST(LightClusters, TouchingCountsAndMissingByAHairDoesNot) {
    const ClusterGridParams params{1, 1, 1, 1.0f, 2.0f};  // one box: (-2,-2,1)..(2,2,2)
    ClusterGridInput input;
    input.projection = UnitProjection(1.0f, 2.0f);
    struct Case {
        glm::vec4 light;
        std::uint32_t count;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, -2.0f, 3.0f}, 1},  // behind the camera, reaching the near face exactly
        {{0.0f, 0.0f, -2.0f, 2.99f}, 0},  {{5.0f, 0.0f, 1.5f, 3.0f}, 1},  // beside the box, distance exactly 3
        {{5.0f, 0.0f, 1.5f, 2.9999f}, 0}, {{5.0f, 6.0f, 1.5f, 5.0f}, 1},  // edge: 3-4-5
        {{0.0f, 0.0f, 7.0f, 4.99f}, 0},                                   // beyond the far face
    };
    for (const Case& c : cases) {
        input.lights = &c.light;
        input.lightCount = 1;
        ClusterGridOutput out;
        BuildLightClusters(params, input, out);
        ASSERT_EQ(out.counts.size(), 1u);
        EXPECT_EQ(out.counts[0], c.count) << c.light.x << "," << c.light.y << "," << c.light.z << " r" << c.light.w;
    }
}

TEST(LightClusters, NoLightsOrNoClustersLeaveEmptyLists) {
    ClusterGridOutput out;
    out.indices = {1, 2, 3};
    BuildLightClusters(ClusterGridParams{}, ClusterGridInput{}, out);
    EXPECT_EQ(out.offsets, std::vector<std::uint32_t>(3456, 0));
    EXPECT_EQ(out.counts, std::vector<std::uint32_t>(3456, 0));
    EXPECT_TRUE(out.indices.empty());

    const glm::vec4 light{0.0f, 0.0f, 5.0f, 1.0f};
    ClusterGridInput input;
    input.lights = &light;
    input.lightCount = 1;
    BuildLightClusters(ClusterGridParams{16, 9, 0, 0.1f, 500.0f}, input, out);
    EXPECT_TRUE(out.offsets.empty() && out.counts.empty() && out.indices.empty());
}

TEST(LightClusters, RendererGridIndexAndDepthRange) {
    const ClusterGridParams params;  // 16 x 9 x 24, 0.1 .. 500
    EXPECT_EQ(params.dimX * params.dimY * params.dimZ, 3456u);
    const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 500.0f);
    const ClusterBox box = ComputeClusterBounds(params, glm::inverse(projection), 3, 2, 1);
    const glm::vec4 lights[] = {
        {(box.min + box.max) * 0.5f, 1e-4f},  // inside cluster (3, 2, 1)
        {0.0f, 0.0f, 600.0f, 50.0f},          // 100 beyond the far plane: nowhere
        {0.0f, 0.0f, 540.0f, 50.0f},          // 40 beyond it: reaches the last slices
    };
    ClusterGridInput input;
    input.projection = projection;
    input.lights = lights;
    input.lightCount = 3;
    ClusterGridOutput out;
    BuildLightClusters(params, input, out);
    const std::uint32_t c = 3 + 16 * (2 + 9 * 1);
    ASSERT_EQ(c, 179u);
    ASSERT_GE(out.counts[c], 1u);
    EXPECT_EQ(out.indices[out.offsets[c]], 0u);
    bool light1 = false;
    bool light2 = false;
    for (std::size_t i = 0; i + 1 < out.offsets.size(); ++i) {
        EXPECT_EQ(out.offsets[i] + out.counts[i], out.offsets[i + 1]);
    }
    for (const std::uint32_t index : out.indices) {
        light1 = light1 || index == 1;
        light2 = light2 || index == 2;
    }
    EXPECT_FALSE(light1);
    EXPECT_TRUE(light2);
    EXPECT_EQ(out.offsets.back() + out.counts.back(), out.indices.size());
}

}  // namespace
}  // namespace kavo::test
