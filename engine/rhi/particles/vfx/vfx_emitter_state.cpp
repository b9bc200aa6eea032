/*
 * Turns the live particles of one emitter into draw data: mesh instances, debug lines for trails,
 * streaks and beams, and point lights. The gathers leave the pool unchanged and append to the
 * caller's list, so several emitters can fill the same one. The `alive` flag decides what is
 * emitted; liveCount only sizes the reservation, so an inexact count affects allocation and not
 * the result.
 */
#include "engine/rhi/particles/vfx/vfx_emitter_state.h"

#include <algorithm>
#include <cmath>

namespace kavo::rhi {
namespace {

DebugLine MakeLine(const glm::vec3& from, const glm::vec3& to, const glm::vec4& color) {
    return DebugLine{from.x, from.y, from.z, to.x, to.y, to.z, color.r, color.g, color.b, color.a};
}

// Room for `more` entries; grows geometrically so that many emitters
// appending to one list do not reallocate it once each.
template <typename T>
void ReserveMore(std::vector<T>& list, std::size_t more) {
    // For example, 90 entries in a capacity of 100 with 20 more need 110, and the list reserves
    // 200.
    const std::size_t needed = list.size() + more;
    if (needed > list.capacity()) {
        list.reserve(std::max(needed, list.capacity() * 2));
    }
}

}  // namespace

void VFXEmitterState::GatherMeshInstances(std::vector<VFXMeshInstance>& out) const {
    ReserveMore(out, liveCount);
    for (const CPUParticle& p : particles) {
        if (p.alive == 0) {
            continue;
        }
        VFXMeshInstance instance;
        // Exactly zero keeps the identity, so an unrotated mesh carries no
        // rounding from cos(0) and sin(0).
        const float c = p.rotation == 0.0f ? 1.0f : std::cos(p.rotation);
        const float s = p.rotation == 0.0f ? 0.0f : std::sin(p.rotation);
        // glm matrices are stored by column, so these are the images of the local axes. At a
        // quarter turn c is 0 and s is 1: local +X lands on -Z and local +Z on +X, each with
        // length `size`.
        instance.model[0] = glm::vec4(c * p.size, 0.0f, -s * p.size, 0.0f);
        instance.model[1] = glm::vec4(0.0f, p.size, 0.0f, 0.0f);
        instance.model[2] = glm::vec4(s * p.size, 0.0f, c * p.size, 0.0f);
        instance.model[3] = glm::vec4(p.position, 1.0f);
        instance.color = p.color;
        out.push_back(instance);
    }
}

void VFXEmitterState::GatherRibbonTrails(const std::vector<std::vector<glm::vec3>>& trails,
                                         std::vector<DebugLine>& out) const {
    // Counts one line per particle, but a trail of n points yields n - 1, so push_back may still
    // grow the list.
    ReserveMore(out, liveCount);
    const std::size_t slots = std::min(trails.size(), particles.size());
    for (std::size_t j = 0; j < slots; ++j) {
        const CPUParticle& p = particles[j];
        const std::vector<glm::vec3>& trail = trails[j];
        if (p.alive == 0 || trail.size() < 2) {
            continue;
        }
        // At least 1, since shorter trails were skipped, so the division below is defined. Five
        // points give last = 4 and the factors 0.25, 0.5, 0.75 and 1 for the four segments.
        const float last = static_cast<float>(trail.size() - 1);
        for (std::size_t k = 1; k < trail.size(); ++k) {
            const float f = static_cast<float>(k) / last;
            out.push_back(
                MakeLine(trail[k - 1], trail[k], glm::vec4(p.color.r * f, p.color.g * f, p.color.b * f, p.color.a)));
        }
    }
}

void VFXEmitterState::GatherRibbons(float streakSeconds, std::vector<DebugLine>& out) const {
    ReserveMore(out, liveCount);
    for (const CPUParticle& p : particles) {
        if (p.alive != 0) {
            // The streak trails behind the motion: a velocity of 10 along x with 0.05 seconds
            // starts 0.5 units back.
            out.push_back(MakeLine(p.position - p.velocity * streakSeconds, p.position, p.color));
        }
    }
}

void VFXEmitterState::GatherBeams(const glm::vec3& origin, std::vector<DebugLine>& out) const {
    ReserveMore(out, liveCount);
    for (const CPUParticle& p : particles) {
        if (p.alive != 0) {
            out.push_back(MakeLine(origin, p.position, p.color));
        }
    }
}

void VFXEmitterState::GatherLights(const VFXEmitterDesc& desc, std::vector<PointLightEntry>& out) const {
    ReserveMore(out, liveCount);
    for (const CPUParticle& p : particles) {
        if (p.alive == 0) {
            continue;
        }
        PointLightEntry light;
        light.position = p.position;
        light.color = desc.lightColor * glm::vec3(p.color);
        // Alpha scales the intensity and not the colour, so a particle fading out dims its light
        // without shifting the hue.
        light.intensity = desc.lightIntensity * p.color.a;
        light.radius = desc.lightRange * p.size;
        light.attenuationConstant = 1.0f;
        light.attenuationLinear = 0.09f;
        light.attenuationQuadratic = 0.032f;
        light.castShadows = false;
        light.shadowIndex = -1;
        out.push_back(light);
    }
}

}  // namespace kavo::rhi
