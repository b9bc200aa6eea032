#include "engine/rhi/particles/decals/decal_manager.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo::rhi {
namespace {

DecalEntry Decal(float lifetime, const glm::vec4& color, float tag = 0.0f) {
    DecalEntry d;
    d.lifetime = lifetime;
    d.color = color;
    d.model = glm::mat4(tag + 1.0f);
    d.decalMatrix = glm::mat4(tag + 2.0f);
    d.leadingBlock[0] = 7;
    return d;
}

// Lifetime 10 in steps of 1 s: full alpha to age 8, half at 9, gone at 10.
TEST(DecalManagerTest, DecalFadesOverTheLastFifthAndGoesAtItsLifetime) {
    DecalManager decals;
    decals.entries.push_back(Decal(10.0f, {1.0f, 0.5f, 0.25f, 0.8f}));
    for (int age = 1; age <= 9; ++age) {
        SCOPED_TRACE(age);
        decals.Update(1.0f);
        ASSERT_EQ(decals.entries.size(), 1u);
        EXPECT_EQ(decals.entries[0].age, static_cast<float>(age));
        ASSERT_EQ(decals.drawList.size(), 1u);
        const glm::vec4 expected(1.0f, 0.5f, 0.25f, age <= 8 ? 0.8f : 0.4f);
        EXPECT_EQ(decals.drawList[0].color, expected);
        EXPECT_EQ(decals.entries[0].color.a, 0.8f);  // the entry keeps its own colour
    }
    decals.Update(1.0f);
    EXPECT_TRUE(decals.entries.empty());
    EXPECT_TRUE(decals.drawList.empty());
}

// A lifetime of 0 or below is permanent: never aged, faded or removed.
TEST(DecalManagerTest, DecalWithoutLifetimeStaysAsItIs) {
    DecalManager decals;
    decals.entries.push_back(Decal(0.0f, {0.0f, 1.0f, 0.0f, 1.0f}));
    decals.entries.push_back(Decal(-5.0f, {0.0f, 0.0f, 1.0f, 0.5f}));
    for (int frame = 0; frame < 100; ++frame) {
        decals.Update(0.5f);
    }
    decals.Update(1.0e30f);
    ASSERT_EQ(decals.entries.size(), 2u);
    ASSERT_EQ(decals.drawList.size(), 2u);
    EXPECT_EQ(decals.entries[0].age, 0.0f);
    EXPECT_EQ(decals.entries[1].age, 0.0f);
    EXPECT_EQ(decals.drawList[0].color, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(decals.drawList[1].color, glm::vec4(0.0f, 0.0f, 1.0f, 0.5f));
}

// The middle one of three expires; the others keep their order, and each
// record carries its entry's matrices and the constant (1, 1, 0, 0).
TEST(DecalManagerTest, SurvivorsKeepTheirOrderInTheDrawList) {
    DecalManager decals;
    decals.entries.push_back(Decal(0.0f, {1.0f, 0.0f, 0.0f, 1.0f}, 0.0f));
    decals.entries.push_back(Decal(1.0f, {0.0f, 1.0f, 0.0f, 1.0f}, 10.0f));
    decals.entries.push_back(Decal(50.0f, {0.0f, 0.0f, 1.0f, 1.0f}, 20.0f));
    decals.Update(1.0f);
    ASSERT_EQ(decals.entries.size(), 2u);
    EXPECT_EQ(decals.entries[0].color.r, 1.0f);
    EXPECT_EQ(decals.entries[1].color.b, 1.0f);
    EXPECT_EQ(decals.entries[1].leadingBlock[0], 7);
    ASSERT_EQ(decals.drawList.size(), 2u);
    EXPECT_EQ(decals.drawList[0].model, glm::mat4(1.0f));
    EXPECT_EQ(decals.drawList[0].decalMatrix, glm::mat4(2.0f));
    EXPECT_EQ(decals.drawList[1].model, glm::mat4(21.0f));
    EXPECT_EQ(decals.drawList[1].decalMatrix, glm::mat4(22.0f));
    EXPECT_EQ(decals.drawList[1].color, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    for (const DecalDrawRecord& record : decals.drawList) {
        EXPECT_EQ(record.params, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    }
}

TEST(DecalManagerTest, EmptyManagerLeavesAnEmptyDrawList) {
    DecalManager decals;
    EXPECT_EQ(decals.capacity, 1024u);
    decals.drawList.push_back(DecalDrawRecord{});  // last frame's list is not kept
    decals.Update(0.016f);
    EXPECT_TRUE(decals.drawList.empty());
}

}  // namespace
}  // namespace kavo::rhi
