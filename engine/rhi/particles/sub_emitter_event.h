#pragma once

#include <cstdint>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// A burst of a target emitter queued during one instance step by a
/// sub-emitter module, spawned at the source particle after every emitter
/// has stepped.
struct SubEmitterEvent {
    std::uint32_t target = 0;      // emitter index
    std::int32_t count = 0;        // particles to spawn (the pool may take fewer)
    glm::vec3 position{0.0f};      // of the source particle: the spawn origin
    glm::vec4 color{1.0f};         // of the source particle
    glm::vec3 velocity{0.0f};      // of the source particle
    float inheritColor = 0.0f;     // share of the source colour, used clamped to 0..1
    float inheritVelocity = 0.0f;  // factor of the source velocity added
    float unusedZ = 0.0f;          // the module's vectorA.z, never read
};

}  // namespace kavo::rhi
