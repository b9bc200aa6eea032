/*
 * Ties entities to VFX instances: the first pass that succeeds creates an instance and stores its
 * index in the component, and later passes only write position and pause state into that record.
 * Nothing is simulated here; VFXManager::UpdateInstances later reads the position written.
 */
#include "engine/rhi/particles/vfx/vfx_component_system.h"

#include <cstdint>
#include <utility>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/particles/vfx/vfx_manager.h"

namespace kavo::rhi::vfx_component_system {

namespace {
// Means "not set" for both the asset index and the instance index of a component.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
}

void Register(core::World& world, VFXManager& vfx) {
    core::SystemDescriptor system;
    system.name = "vfx_component_system";
    system.phase = 1;
    system.order = 100;
    system.tick = [&vfx](core::World& w, double) { Run(w, vfx); };
    world.AddSystem(std::move(system));
}

void Run(core::World& world, VFXManager& vfx) {
    world.ForEach<Transform, core::VFXComponent>([&vfx](Transform& transform, core::VFXComponent& component) {
        if (component.assetIndex == kNone) {
            return;
        }
        const glm::vec3 p = transform.position + component.offset;
        if (component.instanceIndex == kNone) {
            const auto created = vfx.CreateInstance(component.assetIndex, p);
            if (!created) {
                return;  // asked again next step
            }
            component.instanceIndex = *created;
        }
        if (component.instanceIndex >= vfx.instances.size()) {
            return;
        }
        // Looked up only after CreateInstance, which may grow the list and move its records.
        VFXInstanceRecord& record = vfx.instances[component.instanceIndex];
        if (!record.alive) {
            return;
        }
        record.position = p;
        if (record.simulation) {
            record.simulation->paused = !component.active;
        }
    });
}

}  // namespace kavo::rhi::vfx_component_system
