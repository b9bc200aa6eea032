/*
 * Steps a World that has the transform system registered and checks the matrices it writes.
 * Entities hold a Transform and a WorldTransform slot, get tagged dirty by SetParent or
 * MarkTransformDirty, and one RunSystems call composes the tagged ones and drops their tag. The
 * cases cover roots, children, children whose parent offers no matrix, children visited ahead of
 * their parent, and entities without a WorldTransform.
 */
#include "engine/core/ecs/transform_system.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/components/hierarchy_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::core {
namespace {

Transform At(float x, float y, float z) {
    Transform t;
    t.position = {x, y, z};
    return t;
}

glm::mat4 Translation(float x, float y, float z) {
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}

class TransformSystemTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTransformSystem(world); }
    // A placed entity with a world matrix slot, optionally under a parent.
    EntityID Make(const Transform& local, EntityID parent = kNullEntity) {
        const EntityID id = world.CreateEntity();
        world.AddComponent(id, local);
        // Starts as all zeros, so a slot the system failed to write cannot pass for an identity or
        // a translation.
        world.AddComponent(id, WorldTransform{glm::mat4(0.0f)});
        if (!parent.IsNull()) {
            // SetParent tags the child itself, so only a root needs the explicit mark below.
            EXPECT_TRUE(world.SetParent(id, parent));
        } else {
            world.MarkTransformDirty(id);
        }
        return id;
    }
    World world;
};

TEST_F(TransformSystemTest, RegistersFirstInPhaseZero) {
    ASSERT_EQ(world.GetSystems().size(), 1u);
    EXPECT_EQ(world.GetSystems()[0].name, "TransformSystem");
    EXPECT_EQ(world.GetSystems()[0].phase, 0);
    EXPECT_EQ(world.GetSystems()[0].order, 0);
}

TEST_F(TransformSystemTest, RootGetsItsLocalMatrixAndLosesTheTag) {
    Transform local = At(1.0f, 2.0f, 3.0f);
    local.scale = {2.0f, 2.0f, 2.0f};
    const EntityID id = Make(local);
    world.RunSystems(1.0 / 60.0);
    EXPECT_EQ(world.GetComponent<WorldTransform>(id)->world, local.GetLocalMatrix());
    EXPECT_FALSE(world.HasComponent<TransformDirty>(id));
    EXPECT_TRUE(world.HasComponent<Transform>(id));
}

TEST_F(TransformSystemTest, ChildComposesWithParentWorldOnTheLeft) {
    Transform rootLocal = At(10.0f, 0.0f, 0.0f);
    rootLocal.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const EntityID root = Make(rootLocal);
    world.RunSystems(1.0 / 60.0);  // the root's world matrix now exists

    const EntityID child = Make(At(1.0f, 0.0f, 0.0f), root);
    world.RunSystems(1.0 / 60.0);
    const glm::mat4& world_ = world.GetComponent<WorldTransform>(child)->world;
    // The factor order matters: swapped, the root's rotation would not turn the child's offset,
    // and the child would sit at (11, 0, 0) instead of (10, 0, -1).
    EXPECT_EQ(world_, rootLocal.GetLocalMatrix() * At(1.0f, 0.0f, 0.0f).GetLocalMatrix());
    // +X of the child sits at the root rotated: (10, 0, -1).
    EXPECT_NEAR(world_[3].x, 10.0f, 1e-5f);
    EXPECT_NEAR(world_[3].z, -1.0f, 1e-5f);
    EXPECT_FALSE(world.HasComponent<TransformDirty>(child));
}

TEST_F(TransformSystemTest, ChildWithoutAUsableParentGetsItsLocalMatrix) {
    const EntityID plain = world.CreateEntity();  // no WorldTransform
    world.AddComponent(plain, At(5.0f, 0.0f, 0.0f));
    const EntityID orphanOfPlain = Make(At(0.0f, 1.0f, 0.0f), plain);

    const EntityID doomed = Make(At(7.0f, 0.0f, 0.0f));
    // Gives doomed a real matrix first, so the last check proves that the stale (7, 0, 0) of a
    // dead parent is not used.
    world.RunSystems(1.0 / 60.0);
    const EntityID orphanOfDead = Make(At(0.0f, 0.0f, 2.0f), doomed);
    world.DestroyEntity(doomed);
    world.RunSystems(1.0 / 60.0);

    EXPECT_EQ(world.GetComponent<WorldTransform>(orphanOfPlain)->world, Translation(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(world.GetComponent<WorldTransform>(orphanOfDead)->world, Translation(0.0f, 0.0f, 2.0f));
    // The parent without a WorldTransform is never collected and keeps its tag.
    EXPECT_FALSE(world.HasComponent<TransformDirty>(orphanOfPlain));
}

TEST_F(TransformSystemTest, ChildVisitedBeforeItsParentUsesTheParentsPreviousMatrix) {
    const EntityID root = world.CreateEntity();
    world.AddComponent(root, At(1.0f, 0.0f, 0.0f));
    world.AddComponent(root, WorldTransform{});  // identity until composed
    // The child's tagged archetype is created here, before the root's.
    const EntityID child = Make(At(0.0f, 1.0f, 0.0f), root);
    // The root enters its tagged archetype only now, after the child's exists, so the child is
    // composed first, against the root's identity.
    world.MarkTransformDirty(root);
    world.RunSystems(1.0 / 60.0);
    EXPECT_EQ(world.GetComponent<WorldTransform>(root)->world, Translation(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(world.GetComponent<WorldTransform>(child)->world, Translation(0.0f, 1.0f, 0.0f));

    // The first step took the child's tag, so it must be marked again. The root now holds (1, 0,
    // 0), which puts the child at (1, 1, 0).
    world.MarkTransformDirty(child);
    world.RunSystems(1.0 / 60.0);
    EXPECT_EQ(world.GetComponent<WorldTransform>(child)->world, Translation(1.0f, 1.0f, 0.0f));
}

TEST_F(TransformSystemTest, WithoutWorldTransformNothingChangesAndTagsStay) {
    const EntityID parent = world.CreateEntity();
    const EntityID child = world.CreateEntity();
    world.AddComponent(parent, Transform{});
    world.AddComponent(child, At(1.0f, 1.0f, 1.0f));
    ASSERT_TRUE(world.SetParent(child, parent));
    // Counted after linking, because SetParent creates archetypes itself; the check below then
    // sees only what the step does.
    const std::uint32_t archetypes = world.GetArchetypeCount();
    world.RunSystems(1.0 / 60.0);
    EXPECT_TRUE(world.HasComponent<TransformDirty>(child));
    EXPECT_EQ(world.GetComponent<Transform>(child)->position, glm::vec3(1.0f));
    EXPECT_EQ(world.GetArchetypeCount(), archetypes);
}

}  // namespace
}  // namespace kavo::core
