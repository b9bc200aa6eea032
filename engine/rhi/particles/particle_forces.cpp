#include "engine/rhi/particles/particle_forces.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace kavo::rhi {

namespace {

void ApplyVortex(const ParticleForce& f, CPUParticle& p, float dt) {
    const glm::vec3 d = f.center - p.position;
    const glm::vec3 r = d - glm::dot(d, f.axis) * f.axis;  // toward the axis, across it
    const float rLength = glm::length(r);
    if (rLength <= 0.001f) {
        return;
    }
    const glm::vec3 w = glm::cross(f.axis, r);
    const float wLength = glm::length(w);
    // A stored axis that is not a unit vector can leave r along the axis, and
    // then the swirl has no direction: only the pull acts.
    if (wLength > 0.0f) {
        p.velocity += f.strength * (w / wLength) * dt;
    }
    p.velocity += f.strength * (r / rLength) * 0.1f * dt;
}

void ApplyRadial(const ParticleForce& f, CPUParticle& p, float dt) {
    const glm::vec3 d = f.position - p.position;
    const float distance = glm::length(d);
    if (distance > 0.001f && distance < f.radius) {
        p.velocity += (1.0f - distance / f.radius) * f.strength * (d / distance) * dt;
    }
}

void ApplyTurbulence(const ParticleForce& f, CPUParticle& p, float dt) {
    const glm::vec3 q = p.position;
    const float a = p.age;
    float frequency = f.frequency;
    glm::vec3 n(std::sin(2.0f * a + frequency * q.y) * std::cos(1.3f * frequency * q.z),
                std::sin(0.7f * frequency * q.z + 1.5f * a) * std::cos(1.1f * frequency * q.x),
                std::sin(0.9f * frequency * q.x + 1.8f * a) * std::cos(1.2f * frequency * q.y));
    float amplitude = 1.0f;
    for (std::uint32_t k = 1; k < f.octaves; ++k) {
        amplitude *= 0.5f;
        frequency *= 2.0f;
        // Past this point an octave adds exactly nothing (zero amplitude) or
        // only NaN (an infinite frequency), so a huge octave count ends here
        // instead of spinning for billions of rounds per particle.
        if (amplitude == 0.0f || !std::isfinite(frequency)) {
            break;
        }
        n += amplitude * glm::vec3(std::sin(frequency * q.y), std::sin(frequency * q.z), std::sin(frequency * q.x));
    }
    p.velocity += f.strength * n * dt;
}

void ApplyDrag(const ParticleForce& f, CPUParticle& p, float dt) {
    const float speed = glm::length(p.velocity);
    if (speed > 0.001f) {
        const float loss = std::min(speed * speed * f.dragCoefficient * dt, speed);
        // Losing the whole speed is rest, exactly: v - (v / |v|) |v| could
        // round to a tiny velocity the other way.
        p.velocity = loss >= speed ? glm::vec3(0.0f) : p.velocity - (p.velocity / speed) * loss;
    }
}

}  // namespace

void ApplyParticleForce(const ParticleForce& force, CPUParticle& particle, float dt) {
    switch (force.kind) {
        case ParticleForceKind::Directional:
            particle.velocity += force.strength * force.direction * dt;
            break;
        case ParticleForceKind::Vortex:
            ApplyVortex(force, particle, dt);
            break;
        case ParticleForceKind::Radial:
            ApplyRadial(force, particle, dt);
            break;
        case ParticleForceKind::Turbulence:
            ApplyTurbulence(force, particle, dt);
            break;
        case ParticleForceKind::Drag:
            ApplyDrag(force, particle, dt);
            break;
    }
}

}  // namespace kavo::rhi
