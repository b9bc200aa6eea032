/*
 * Appends a force to the list and returns the force count taken beforehand.
 */
#include "engine/rhi/particles/particle_force_manager.h"

namespace kavo::rhi {

std::uint32_t ParticleForceManager::AddForce(const ParticleForce& force) {
    const std::uint32_t index = GetForceCount();
    forces.push_back(force);
    return index;
}

}  // namespace kavo::rhi
