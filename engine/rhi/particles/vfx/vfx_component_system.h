#pragma once

namespace kavo::core {
class World;
}

namespace kavo::rhi {

class VFXManager;

namespace vfx_component_system {

/// Adds "vfx_component_system" (phase 1, order 100) to the world. Each step
/// it gives every entity with a Transform and a VFXComponent naming an asset
/// an instance of that asset (retried every step while the asset is
/// missing), keeps the instance at the entity's position plus the component's
/// offset and pauses it while the component is inactive. The step length is
/// not used. The manager must outlive the world's use of the system.
void Register(core::World& world, VFXManager& vfx);

/// The system's body, one pass over the world.
void Run(core::World& world, VFXManager& vfx);

}  // namespace vfx_component_system
}  // namespace kavo::rhi
