/*
 * Ages debris entities once per update and removes those whose time is up, keeping the fracture
 * manager's count of live fragments in step with the entities destroyed here. One walk only ages
 * and collects; the destruction follows from that list.
 */
#include "engine/physics/fracture/fracture_system.h"

#include <vector>

#include "engine/core/components/physics_components.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/physics/fracture/fracture_manager.h"

namespace kavo::physics::fracture_system {

void Register(core::World& world, FractureManager& fracture) {
    world.AddSystem(core::SystemDescriptor{"FractureUpdate", 2, 80, [&fracture](core::World& w, double dt) {
                                               Update(w, fracture, dt);
                                           }});
    core::Log(core::LogLevel::Info, "Physics", "Fracture system registered");
}

void Update(core::World& world, FractureManager& fracture, double dt) {
    std::vector<EntityID> expired;
    world.ForEach<core::FractureDebris>([&](EntityID entity, core::FractureDebris& debris) {
        debris.age += static_cast<float>(dt);
        // A lifetime of 0 or below means the debris never expires by age. With a lifetime of 10
        // and a dt of 0.5, the twentieth update brings age to 10.0 and collects it.
        if (debris.lifetime > 0.0f && debris.age >= debris.lifetime) {
            expired.push_back(entity);
        }
    });
    // Destroying moves rows between archetypes: after the walk.
    for (const EntityID entity : expired) {
        world.DestroyEntity(entity);
        fracture.ReleaseFragment();
    }
}

}  // namespace kavo::physics::fracture_system
