#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/rhi/particles/vfx/vfx_module.h"
#include "engine/rhi/particles/vfx/vfx_renderer_kind.h"

namespace kavo::rhi {

/// One emitter of a VFX system: spawn settings, modules in order and how it
/// is drawn. Builders start from the defaults below.
struct VFXEmitterDesc {
    std::string name;
    std::uint32_t maxParticles = 256;  // particle slots of the emitter's pool in an instance
    float spawnRate = 10.0f;           // particles per second; fractions accumulate
    float burstCount = 0.0f;           // one-time burst (whole part; 0 = none)
    float lifetime = 2.0f;             // seconds a spawned particle starts with
    std::string auxString;             // carried along, never read
    std::vector<VFXModule> modules;
    std::uint32_t reservedWord0 = 0;  // never read
    std::uint32_t reservedWord1 = 0;  // never read
    VFXRendererKind kind = VFXRendererKind::Sprite;
    std::uint32_t meshId = 0;                // mesh slot of a Mesh-kind emitter
    std::uint32_t reservedWord2 = 0;         // never read
    std::uint32_t trailLength = 8;           // ribbon points per particle, used clamped to 1..64 (0 counts as 1)
    float reservedFloat = 0.05f;             // never read
    glm::vec3 lightColor{1.0f, 0.9f, 0.7f};  // Light-kind: colour factor
    float lightIntensity = 1.0f;             // Light-kind: intensity factor
    float lightRange = 4.0f;                 // Light-kind: radius factor
};

}  // namespace kavo::rhi
