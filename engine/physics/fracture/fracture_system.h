#pragma once

namespace kavo::core {
class World;
}

namespace kavo::physics {

class FractureManager;

namespace fracture_system {

/// Adds "FractureUpdate" (phase 2, order 80), which keeps a reference to the
/// manager (it must outlive the world's use of the system), and logs
/// "Fracture system registered".
void Register(core::World& world, FractureManager& fracture);

/// The system's body: ages every FractureDebris by dt, then destroys the
/// entities whose positive lifetime has been reached, lowering the manager's
/// active count for each.
void Update(core::World& world, FractureManager& fracture, double dt);

}  // namespace fracture_system
}  // namespace kavo::physics
