#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/rhi/particles/particle_force_kind.h"

namespace kavo::rhi {

/// One global force acting on every CPU particle pool. Each kind reads only
/// its own fields.
struct ParticleForce {
    ParticleForceKind kind = ParticleForceKind::Directional;
    float strength = 1.0f;                  // all kinds but Drag
    glm::vec3 direction{1.0f, 0.0f, 0.0f};  // Directional
    glm::vec3 axis{0.0f, 1.0f, 0.0f};       // Vortex; used as stored, a unit vector is expected
    glm::vec3 center{0.0f, 0.0f, 0.0f};     // Vortex: a point on the axis
    glm::vec3 position{0.0f, 0.0f, 0.0f};   // Radial
    float radius = 10.0f;                   // Radial
    float frequency = 1.0f;                 // Turbulence
    std::uint32_t octaves = 3;              // Turbulence
    float dragCoefficient = 0.5f;           // Drag
    bool enabled = true;
    // Three flags carried with the record; nothing reads them yet.
    bool reservedFlag0 = false;
    bool reservedFlag1 = false;
    bool reservedFlag2 = false;
};

}  // namespace kavo::rhi
