// The entity and statistics commands of a headless engine, run in process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "tests/app/headless_engine.h"

namespace kavo::app {
namespace {

using test_support::ExpectReplies;
using test_support::HeadlessEngine;
using test_support::InHeadlessChild;

// Each test body runs in InHeadlessChild, sends console commands and checks both the reply text
// and the entities left in the World. The commands build on one another: slots, generations and
// archetypes made by one reply list are the starting state of the next, so adding, dropping or
// moving a create or destroy changes the numbers expected after it.
TEST(EngineEntityCommandsTest, RepliesRightAfterStartUpAndSlotReuse) {
    InHeadlessChild([](HeadlessEngine& engine) {
        core::World& world = *engine.Get().GetWorld();
        ExpectReplies({
            {"stat.fps", "FPS: 0.0 (0.00 ms)  Ticks: 0  Frames: 0"},
            {"stat.physics", "Physics: gravity=(0.0, -9.8, 0.0)"},
            {"stat.entities", "Entities: 0  Archetypes: 0"},
            {"list_entities", "Entities: 0\n"},
            {"create_entity", "Created entity 0"},
            {"create_entity named", "Created entity 1"},
            {"stat.entities", "Entities: 2  Archetypes: 2"},  // {Transform} and {Transform, Name}
            {"list_entities", "Entities: 2\n"},
            {"destroy_entity", "Usage: destroy_entity <index>"},
            {"destroy_entity 0", "Entity destroyed"},
            {"destroy_entity 0", "Entity not found"},
            {"destroy_entity 7", "Entity not found"},
            {"destroy_entity 4294967295", "Entity not found"},
            {"create_entity", "Created entity 0"},  // the freed slot...
        });
        // Slot 0 held generation 1 for the first entity, so a handle kept from before the destroy
        // no longer matches the entity now living there.
        EXPECT_EQ(world.GetSlots()[0].generation, 2u);  // ...with its next generation
        // Only a whole slot number names an entity: anything else gets the usage
        // and destroys nothing (neither slot 0 for "abc" nor slot 1 for "1.9").
        const std::string usage = "Usage: destroy_entity <index>";
        // 4294967296 is one past the largest 32-bit value and gets the usage, while 4294967295
        // above still parsed and was merely not found. A leading plus is accepted, so "+0"
        // destroys slot 0; the archetype count stays at 2 although only the named entity is left.
        ExpectReplies({
            {"destroy_entity abc", usage},
            {"destroy_entity 1.9", usage},
            {"destroy_entity 1abc", usage},
            {"destroy_entity 0x0", usage},
            {"destroy_entity -1", usage},
            {"destroy_entity 4294967296", usage},
            {"destroy_entity nan", usage},
            {"destroy_entity ", usage},
            {"stat.entities", "Entities: 2  Archetypes: 2"},
            {"destroy_entity +0", "Entity destroyed"},
            {"stat.entities", "Entities: 1  Archetypes: 2"},
        });
        EXPECT_EQ(HeadlessEngine::Run("create_entity"), "Created entity 0");
        // Still two slots: the third "create_entity" without a name took slot 0 again and did not
        // grow the table.
        ASSERT_EQ(world.GetSlots().size(), 2u);
        EXPECT_EQ(world.GetSlots()[0].generation, 3u);  // reused twice

        // The entity carries a Transform at the origin with identity rotation and unit scale.
        const EntityID id{0, 3};
        // The lookup needs index and generation together, here slot 0 in its third life.
        const Transform* transform = world.GetComponent<Transform>(id);
        ASSERT_NE(transform, nullptr);
        EXPECT_EQ(transform->position, glm::vec3(0.0f));
        EXPECT_EQ(transform->rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        EXPECT_EQ(transform->scale, glm::vec3(1.0f));
        // Without an argument no Name is attached, which is why a plain and a named entity counted
        // as two archetypes above.
        EXPECT_FALSE(world.HasComponent<core::Name>(id));
    });
}

TEST(EngineEntityCommandsTest, NameKeepsTheFirst63BytesOfTheArgument) {
    InHeadlessChild([](HeadlessEngine& engine) {
        const std::string longName(37, 'a');
        // The two letters show which end is kept: the first 63 bytes are 37 'a' and 26 'b',
        // whereas the last 63 would be all 'b'.
        const std::string hundred = longName + std::string(63, 'b');  // 100 characters
        EXPECT_EQ(HeadlessEngine::Run("create_entity " + hundred + " ignored"), "Created entity 0");
        const core::Name* name = engine.Get().GetWorld()->GetComponent<core::Name>(EntityID{0, 1});
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name->name), hundred.substr(0, 63));
        // Index 63 holds the terminator, which the string conversion above relies on to stop.
        EXPECT_EQ(name->name[63], '\0');
    });
}

}  // namespace
}  // namespace kavo::app
