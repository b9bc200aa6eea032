#pragma once

#include <cstdint>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// One particle slot of a CPU-simulated pool (VFX emitter states and the CPU
/// particle pools). A slot whose `alive` is false is free for the next spawn.
struct CPUParticle {
    glm::vec3 position{0.0f, 0.0f, 0.0f};     // world space
    glm::vec3 velocity{0.0f, 0.0f, 0.0f};     // units per second
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};  // linear RGBA
    float size = 1.0f;                        // sprite half-size / mesh scale
    float rotation = 0.0f;                    // radians
    float age = 0.0f;                         // seconds since spawn
    float lifetime = 1.0f;                    // seconds; the particle dies when age reaches it
    std::uint8_t alive = 0;                   // slot in use
    std::uint8_t collided = 0;                // a collision module fired in the current step
};

}  // namespace kavo::rhi
