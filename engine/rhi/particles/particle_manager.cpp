/*
 * Adds particle pools at the end of the list, so the index of an earlier pool keeps its meaning.
 */
#include "engine/rhi/particles/particle_manager.h"

namespace kavo::rhi {

std::uint32_t ParticleManager::AddPool(std::uint32_t capacity) {
    const auto index = static_cast<std::uint32_t>(pools.size());
    pools.emplace_back().particles.resize(capacity);
    return index;
}

}  // namespace kavo::rhi
