#pragma once

namespace kavo::core {
class World;
}

namespace kavo::gameplay {

class ShatterDestructibleManager;

namespace shatter_destruction_system {

/// Adds "ShatterDestructionTick" (phase 2, order 85), which keeps a reference
/// to the manager (it must outlive the world's use of the system). Logs nothing.
void Register(core::World& world, ShatterDestructibleManager& shatter);

/// The system's body: copies the pose of every broken piece's body onto the
/// piece's live entity (scale untouched). Nothing unless the manager has its
/// world and an initialised physics world.
void Tick(ShatterDestructibleManager& shatter);

}  // namespace shatter_destruction_system
}  // namespace kavo::gameplay
