#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/render/debug_line.h"
#include "engine/rhi/particles/cpu_particle.h"
#include "engine/rhi/particles/vfx/vfx_emitter_desc.h"
#include "engine/rhi/particles/vfx/vfx_mesh_instance.h"
#include "engine/rhi/renderer_lights.h"

namespace kavo::rhi {

/// The particle pool of one emitter of one instance: `maxParticles` slots,
/// made once when the instance is created and reused from then on.
///
/// The gathers turn the live particles into what the renderer draws. Each
/// appends (never clears), visits the live slots in slot order and reserves
/// room for `liveCount` more entries first.
struct VFXEmitterState {
    std::vector<CPUParticle> particles;
    float spawnAccumulator = 0.0f;  // unused by the VFX runtime: VFXSpawnRecord keeps its accumulator
    std::uint32_t liveCount = 0;    // +1 per spawn, -1 per death (never below 0)

    /// One mesh per particle: translate(position) x rotation by `rotation`
    /// radians about +Y x scale(size), in the particle's colour.
    void GatherMeshInstances(std::vector<VFXMeshInstance>& out) const;
    /// Segments along each live slot's trail (trails[j] belongs to slot j;
    /// slots past the list have none): point k-1 to k for a trail of two or
    /// more points, the colour's rgb scaled by k / (n - 1), so a trail fades
    /// from black at its oldest point to the particle's colour.
    void GatherRibbonTrails(const std::vector<std::vector<glm::vec3>>& trails, std::vector<DebugLine>& out) const;
    /// A streak per particle from position - velocity x streakSeconds to the
    /// position, in the particle's colour.
    void GatherRibbons(float streakSeconds, std::vector<DebugLine>& out) const;
    /// A line per particle from origin to the particle, in its colour.
    void GatherBeams(const glm::vec3& origin, std::vector<DebugLine>& out) const;
    /// A point light per particle: colour = lightColor x particle rgb,
    /// intensity = lightIntensity x alpha, radius = lightRange x size,
    /// attenuation 1, 0.09, 0.032, no shadow.
    void GatherLights(const VFXEmitterDesc& desc, std::vector<PointLightEntry>& out) const;
};

}  // namespace kavo::rhi
