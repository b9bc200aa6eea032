// The shatter hierarchy: box mesh, node table, damage, connection and
// detachment, and the impulses on broken nodes.
#include "engine/gameplay/shatter_destructible.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace kavo::gameplay {
namespace {

ShatterNode Node(std::uint32_t id, std::uint32_t parent, std::uint32_t depth, const glm::vec3& position,
                 bool anchored = false) {
    ShatterNode node;
    node.id = id;
    node.parent = parent;
    node.depth = depth;
    node.position = position;
    node.anchored = anchored;
    return node;
}

TEST(ShatterDestructibleTest, BoxMeshCoversTheCubeSurfaceWithOutwardTriangles) {
    auto object = ShatterDestructible::Create();
    const glm::vec3 centre(1.0f, 6.0f, -2.0f);
    EXPECT_EQ(object->AddBoxMesh(centre, 1.5f), 108u);
    ASSERT_EQ(object->GetVertices().size(), 96u);
    ASSERT_EQ(object->GetIndices().size(), 324u);
    double area = 0.0;
    for (std::size_t t = 0; t < 108; ++t) {
        const glm::vec3 a = object->GetVertices()[object->GetIndices()[3 * t]];
        const glm::vec3 b = object->GetVertices()[object->GetIndices()[3 * t + 1]];
        const glm::vec3 c = object->GetVertices()[object->GetIndices()[3 * t + 2]];
        const glm::vec3 cross = glm::cross(b - a, c - a);
        area += 0.5 * glm::length(cross);
        // Every triangle lies in one face plane.
        const glm::vec3 centroid = (a + b + c) / 3.0f - centre;
        const glm::vec3 mag = glm::abs(centroid);
        const int axis = mag.x > mag.y ? (mag.x > mag.z ? 0 : 2) : (mag.y > mag.z ? 1 : 2);
        EXPECT_NEAR(mag[axis], 1.5f, 1e-5f) << t;
        EXPECT_NEAR(a[axis], b[axis], 1e-5f);
        EXPECT_NEAR(a[axis], c[axis], 1e-5f);
    }
    EXPECT_NEAR(area, 6.0 * 3.0 * 3.0, 1e-3);
    // The first face is z = -h, its first vertex the minimum corner.
    EXPECT_EQ(object->GetVertices()[0], centre - glm::vec3(1.5f));
    EXPECT_EQ(object->GetIndices()[0], 0u);
    EXPECT_EQ(object->GetIndices()[1], 1u);
    EXPECT_EQ(object->GetIndices()[2], 5u);
}

TEST(ShatterDestructibleTest, NodeTableOrdersByDepthThenIdAndListsLeavesAscending) {
    auto object = ShatterDestructible::Create();
    object->AddNode(Node(0, kNoShatterNode, 0, {}, true));
    const std::uint32_t order[] = {7, 3, 24, 1, 12, 5, 9, 2, 18, 4, 6, 8, 10, 11, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23};
    for (const std::uint32_t id : order) {
        object->AddNode(Node(id, 0, 1, {}));
    }
    object->AddNode(Node(3, 0, 1, glm::vec3(1.0f)));  // replaces, no second child entry
    const std::vector<std::uint32_t> leaves = object->GetLeafNodes();
    ASSERT_EQ(leaves.size(), 24u);
    for (std::uint32_t i = 0; i < 24; ++i) {
        EXPECT_EQ(leaves[i], i + 1);
    }
    EXPECT_EQ(object->FindNode(0)->children.size(), 24u);
    EXPECT_EQ(object->FindNode(3)->position, glm::vec3(1.0f));
    object->AddNode(Node(30, 5, 2, {}));
    const std::vector<ShatterNode> nodes = object->GetNodes();
    ASSERT_EQ(nodes.size(), 26u);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(nodes[i].id, i);
    }
    EXPECT_EQ(nodes[25].id, 30u);
    EXPECT_EQ(object->GetNodeSlots().size(), 31u);
    EXPECT_EQ(object->GetNodeSlots()[29], -1);
    EXPECT_EQ(object->FindNode(29), nullptr);
}

TEST(ShatterDestructibleTest, BlastDamageFallsOffAndAnchoredNodesNeverBreak) {
    struct Case {
        float distance;
        float damage;
        bool broken;
    };
    const Case cases[] = {{0.0f, 5.0f, true}, {1.0f, 5.0f * (2.0f / 3.0f), true}, {2.9f, 5.0f * (0.1f / 3.0f), false},
                          {3.0f, 0.0f, false}, {4.0f, 0.0f, false}};
    auto object = ShatterDestructible::Create();
    object->AddNode(Node(0, kNoShatterNode, 0, {}, true));
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        object->AddNode(Node(i + 1, 0, 1, glm::vec3(cases[i].distance, 0.0f, 0.0f)));
    }
    const std::vector<std::uint32_t> broken = object->ApplyDamage(ShatterBlast{glm::vec3(0.0f), 5.0f, 3.0f});
    EXPECT_EQ(broken, (std::vector<std::uint32_t>{1, 2}));
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NEAR(object->FindNode(i + 1)->damage, cases[i].damage, 1e-5f) << i;
        EXPECT_EQ(object->FindNode(i + 1)->broken, cases[i].broken) << i;
    }
    EXPECT_FLOAT_EQ(object->FindNode(0)->damage, 5.0f);
    EXPECT_FALSE(object->FindNode(0)->broken);

    // More blasts: the root keeps taking damage but holds; broken nodes take none.
    for (int i = 0; i < 3; ++i) {
        (void)object->ApplyDamage(ShatterBlast{glm::vec3(0.0f), 5.0f, 3.0f});
    }
    EXPECT_FLOAT_EQ(object->FindNode(0)->damage, 20.0f);
    EXPECT_FALSE(object->FindNode(0)->broken);
    EXPECT_FLOAT_EQ(object->FindNode(1)->damage, 5.0f);
    EXPECT_NEAR(object->FindNode(3)->damage, 4.0f * 5.0f * (0.1f / 3.0f), 1e-4f);
    EXPECT_FALSE(object->FindNode(3)->broken);

    // No radius or no damage: nothing changes.
    EXPECT_TRUE(object->ApplyDamage(ShatterBlast{glm::vec3(0.0f), 5.0f, 0.0f}).empty());
    EXPECT_TRUE(object->ApplyDamage(ShatterBlast{glm::vec3(0.0f), -1.0f, 3.0f}).empty());
    EXPECT_FLOAT_EQ(object->FindNode(0)->damage, 20.0f);
}

TEST(ShatterDestructibleTest, NodesDetachWithTheirBrokenParentsAndStayWithAnAnchor) {
    // Root (anchored) -> 1 -> 2 -> 3, and root -> 4; 5 hangs off a missing
    // parent; 6 and 7 are each other's parents.
    auto object = ShatterDestructible::Create();
    object->AddNode(Node(0, kNoShatterNode, 0, {}, true));
    object->AddNode(Node(1, 0, 1, glm::vec3(10.0f, 0.0f, 0.0f)));
    object->AddNode(Node(2, 1, 2, glm::vec3(20.0f, 0.0f, 0.0f)));
    object->AddNode(Node(3, 2, 3, glm::vec3(30.0f, 0.0f, 0.0f)));
    object->AddNode(Node(4, 0, 1, glm::vec3(-10.0f, 0.0f, 0.0f)));
    object->AddNode(Node(5, 42, 1, {}));
    object->AddNode(Node(6, 7, 1, {}));
    object->AddNode(Node(7, 6, 1, {}));
    EXPECT_TRUE(object->IsConnectedToAnchor(3));
    EXPECT_FALSE(object->IsConnectedToAnchor(5));
    EXPECT_FALSE(object->IsConnectedToAnchor(6));
    EXPECT_FALSE(object->IsConnectedToAnchor(99));

    // A blast that reaches only node 1.
    EXPECT_EQ(object->ApplyDamage(ShatterBlast{glm::vec3(10.0f, 0.0f, 0.0f), 5.0f, 3.0f}),
              (std::vector<std::uint32_t>{1}));
    EXPECT_FALSE(object->IsConnectedToAnchor(2));
    EXPECT_EQ(object->FindDetachedNodes(), (std::vector<std::uint32_t>{5, 6, 7, 2, 3}));
    for (const std::uint32_t id : {1u, 2u, 3u, 5u, 6u, 7u}) {
        EXPECT_TRUE(object->FindNode(id)->broken) << id;
    }
    EXPECT_FALSE(object->FindNode(0)->broken);
    EXPECT_FALSE(object->FindNode(4)->broken);
    EXPECT_TRUE(object->FindDetachedNodes().empty());
}

TEST(ShatterDestructibleTest, ImpulsesFollowTheirModeAndFalloff) {
    auto object = ShatterDestructible::Create();
    object->AddNode(Node(0, kNoShatterNode, 0, {}, true));
    object->AddNode(Node(1, 0, 1, glm::vec3(1.0f, 0.0f, 0.0f)));
    object->AddNode(Node(2, 0, 1, glm::vec3(0.0f)));
    object->AddNode(Node(3, 0, 1, glm::vec3(0.0f, 0.0f, 6.0f)));
    object->AddNode(Node(4, 0, 1, glm::vec3(0.0f, 9.0f, 0.0f)));  // intact: no impulse
    for (const std::uint32_t id : {1u, 2u, 3u}) {
        object->FindNode(id)->broken = true;
    }
    struct Case {
        ShatterImpulseParams params;
        std::vector<ShatterImpulse> expected;
    };
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    const Case cases[] = {
        // Radial within 4 m: node 1 outward at 3/4 strength, node 2 at the centre takes the given direction.
        {{1, glm::vec3(0.0f), up, 8.0f, 4.0f, 0}, {{1, glm::vec3(6.0f, 0.0f, 0.0f)}, {2, glm::vec3(0.0f, 8.0f, 0.0f)}}},
        // Fixed direction, normalised, no falloff with radius 0.
        {{0, glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 2.0f), 2.0f, 0.0f, 0},
         {{1, glm::vec3(0.0f, 0.0f, 2.0f)}, {2, glm::vec3(0.0f, 0.0f, 2.0f)}, {3, glm::vec3(0.0f, 0.0f, 2.0f)}}},
        // An unknown mode pushes nowhere; strength 0 gives no list at all.
        {{9, glm::vec3(0.0f), up, 1.0f, 0.0f, 0}, {{1, glm::vec3(0.0f)}, {2, glm::vec3(0.0f)}, {3, glm::vec3(0.0f)}}},
        {{0, glm::vec3(0.0f), up, 0.0f, 0.0f, 0}, {}},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const std::vector<ShatterImpulse> impulses = object->ComputeImpulses(cases[c].params);
        ASSERT_EQ(impulses.size(), cases[c].expected.size()) << c;
        for (std::size_t i = 0; i < impulses.size(); ++i) {
            EXPECT_EQ(impulses[i].nodeId, cases[c].expected[i].nodeId) << c;
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(impulses[i].impulse[axis], cases[c].expected[i].impulse[axis], 1e-5f) << c << " " << i;
            }
        }
    }
}

TEST(ShatterDestructibleTest, HashedDirectionsRepeatPerIdAndPointTowardsNegativeZ) {
    auto object = ShatterDestructible::Create();
    object->AddNode(Node(0, kNoShatterNode, 0, {}, true));
    for (std::uint32_t id = 1; id <= 64; ++id) {
        ShatterNode node = Node(id * 977, 0, 1, glm::vec3(static_cast<float>(id), 0.0f, 0.0f));
        node.broken = true;
        object->AddNode(node);
    }
    ShatterImpulseParams params;
    params.mode = 2;
    params.strength = 3.0f;
    params.seed = 0xDEADBEEFull;
    const std::vector<ShatterImpulse> first = object->ComputeImpulses(params);
    const std::vector<ShatterImpulse> again = object->ComputeImpulses(params);
    ASSERT_EQ(first.size(), 64u);
    bool anyDiffer = false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].impulse, again[i].impulse);
        EXPECT_LT(first[i].impulse.z, 0.0f);
        EXPECT_NEAR(glm::length(first[i].impulse), 3.0f, 1e-4f);
        anyDiffer = anyDiffer || first[i].impulse != first[0].impulse;
    }
    EXPECT_TRUE(anyDiffer);
    params.seed = 1;
    EXPECT_NE(object->ComputeImpulses(params)[0].impulse, first[0].impulse);

    // Node id 0 with seed 0: FNV-1a of four zero bytes, worked out by hand.
    std::uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i) {
        h *= 1099511628211ull;
    }
    const glm::vec3 raw(static_cast<float>(h & 0xFFFFFFu) / 16777215.0f * 2.0f - 1.0f,
                        static_cast<float>((h >> 21) & 0xFFFFFFu) / 16777215.0f * 2.0f - 1.0f,
                        static_cast<float>(h >> 42) / 16777215.0f * 2.0f - 1.0f);
    auto single = ShatterDestructible::Create();
    ShatterNode zero = Node(0, kNoShatterNode, 0, {});
    zero.broken = true;
    single->AddNode(zero);
    params.seed = 0;
    params.strength = 1.0f;
    const glm::vec3 got = single->ComputeImpulses(params).at(0).impulse;
    const glm::vec3 want = glm::normalize(raw);
    EXPECT_NEAR(got.x, want.x, 1e-6f);
    EXPECT_NEAR(got.y, want.y, 1e-6f);
    EXPECT_NEAR(got.z, want.z, 1e-6f);
}

}  // namespace
}  // namespace kavo::gameplay
