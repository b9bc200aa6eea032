// The entity and statistics commands: frame statistics, the physics gravity,
// entity and archetype counts, and creating and destroying single entities.
// Registered right after the console's built-ins, so the engine's `stat.fps`
// and `stat.physics` replace the core's stand-ins.
#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "engine/app/commands/fixed_printf.h"
#include "engine/app/engine.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_args.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/physics/physics_world.h"

namespace kavo::app {

// Registers handlers that turn engine state into text replies and create or destroy single
// entities. Each handler captures the engine and looks at its members when the command runs, so a
// physics or ECS world that is absent at that moment gives a reply instead of a null dereference.
// Entities are addressed by slot index: the number create_entity prints is the one destroy_entity
// takes, and the slot's current generation completes the id.
void Engine::RegisterEntityCommands() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    console.RegisterCommand("stat.fps", "Show FPS and frame time", [this](const core::ConsoleArgs&) {
        // A zero delta, as before any frame was timed, reports 0 FPS instead of dividing by zero.
        // A delta of 0.02 s gives 50.0 FPS and 20.00 ms.
        const float fps = m_frameDt > 0.0 ? static_cast<float>(1.0 / m_frameDt) : 0.0f;
        return FormatFixed<128>("FPS: %.1f (%.2f ms)  Ticks: %llu  Frames: %llu", static_cast<double>(fps),
                                m_frameDt * 1000.0, static_cast<unsigned long long>(m_tickCount),
                                static_cast<unsigned long long>(m_frameCount));
    });
    console.RegisterCommand("stat.physics", "Show physics stats", [this](const core::ConsoleArgs&) {
        if (!m_physics || !m_physics->IsInitialized()) {
            // The lambda has no declared return type, so each return must deduce the same one; a
            // bare literal here would not compile beside the formatted reply.
            return std::string("Physics not initialized");
        }
        const glm::vec3 g = m_physics->GetGravity();
        return FormatFixed<256>("Physics: gravity=(%.1f, %.1f, %.1f)", static_cast<double>(g.x),
                                static_cast<double>(g.y), static_cast<double>(g.z));
    });
    console.RegisterCommand("stat.entities", "Show ECS entity/archetype count", [this](const core::ConsoleArgs&) {
        if (!m_world) {
            return std::string("No ECS world");
        }
        return FormatFixed<128>("Entities: %u  Archetypes: %u", m_world->GetAliveCount(), m_world->GetArchetypeCount());
    });
    console.RegisterCommand("create_entity", "Create a blank entity with Transform",
                            [this](const core::ConsoleArgs& args) {
                                if (!m_world) {
                                    return std::string("No ECS world");
                                }
                                const EntityID id = m_world->CreateEntity();
                                m_world->AddComponent(id, Transform{});
                                // Only the first argument becomes the name; without one the entity
                                // carries just its Transform.
                                if (!args.empty()) {
                                    // Name keeps the first 63 bytes and its closing NUL.
                                    m_world->AddComponent(id, core::Name(args[0].c_str()));
                                }
                                return FormatFixed<64>("Created entity %u", id.index);
                            });
    console.RegisterCommand("destroy_entity", "Destroy entity by index", [this](const core::ConsoleArgs& args) {
        if (!m_world) {
            return std::string("No ECS world");
        }
        // Only a whole slot number names an entity: "abc" or "1.9" must not
        // destroy slot 0 or 1.
        const std::optional<std::int64_t> parsed =
            args.empty() ? std::nullopt : core::ParseIntArgument(args[0], 0, UINT32_MAX);
        // Reached with no value both for a missing argument and for one that did not parse within
        // 0 to UINT32_MAX; that range also makes the narrowing below lossless.
        if (!parsed) {
            return std::string("Usage: destroy_entity <index>");
        }
        const auto index = static_cast<std::uint32_t>(*parsed);
        const std::vector<core::EntitySlot>& slots = m_world->GetSlots();
        // The bounds test must come first, since it guards the slot access: with 5 slots, index 5
        // stops here and 4 goes on to the alive test.
        if (index >= slots.size() || !slots[index].alive) {
            return std::string("Entity not found");
        }
        // The user gives only an index, so the generation comes from the slot itself and the id
        // names whichever entity lives there now.
        m_world->DestroyEntity(EntityID{index, slots[index].generation});
        return std::string("Entity destroyed");
    });
    console.RegisterCommand("list_entities", "List all entities", [this](const core::ConsoleArgs&) {
        if (!m_world) {
            return std::string("No ECS world");
        }
        return FormatFixed<64>("Entities: %u\n", m_world->GetAliveCount());
    });
}

}  // namespace kavo::app
