/*
 * Interprets an emitter's module list for one particle at a time. A module is a type tag with
 * general-purpose scalar, vector and colour slots, and each branch gives those slots its own
 * meaning. Spawning writes defaults and then lets spawn modules overwrite them; updating lets
 * force and appearance modules change the particle, integrates its position and then resolves
 * collisions. Each pass skips the types it doesn't handle, so one list serves both. All lasting
 * state sits in the particle and the caller's random generator, whose draws follow module order.
 */
#include "engine/rhi/particles/vfx_particle.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "engine/rhi/particles/vfx_curl_noise.h"
#include "engine/rhi/particles/vfx_gradient.h"
#include "engine/rhi/particles/vfx_random.h"

namespace kavo::rhi {

namespace {

using Type = VFXModuleType;

constexpr float kTwoPi = 6.2831855f;

// Marsaglia's uniform direction, then a radius whose cube is uniform between
// the shell's radii, so the points fill the shell's volume evenly.
glm::vec3 SphereShellOffset(const VFXModule& m, std::mt19937& generator) {
    // Negative radii count as 0 and the two may come in either order: 3 and 1 give the same shell
    // as 1 and 3.
    const float r0 = std::max(m.scalarA, 0.0f);
    const float r1 = std::max(m.scalarB, 0.0f);
    const float inner = std::min(r0, r1);
    const float outer = std::max(r0, r1);
    float a = 0.0f;
    float b = 0.0f;
    float s = 0.0f;
    // Redrawing points outside the unit disc keeps 1 - s positive for the square root below. The
    // number of values taken from the generator therefore varies from call to call.
    do {
        a = 2.0f * VFXUniform(generator) - 1.0f;
        b = 2.0f * VFXUniform(generator) - 1.0f;
        s = a * a + b * b;
    } while (s >= 1.0f || s < 1e-8f);
    const float h = std::sqrt(1.0f - s);
    const glm::vec3 direction(2.0f * a * h, 2.0f * b * h, 1.0f - 2.0f * s);
    const float inner3 = inner * inner * inner;
    const float outer3 = outer * outer * outer;
    // With radii 1 and 2, a draw of 0.5 gives cbrt(0.5 * 7 + 1), about 1.65 rather than 1.5,
    // because the outer part of the shell holds more volume.
    const float radius = std::cbrt(std::max(VFXUniform(generator) * (outer3 - inner3) + inner3, 0.0f));
    return direction * radius;
}

// The disc lies flat in the XZ plane. The square root keeps the density even: with radius 2, a
// draw of 0.25 gives r = 1, the circle that holds a quarter of the area.
glm::vec3 DiscOffset(const VFXModule& m, std::mt19937& generator) {
    const float radius = std::max(m.scalarA, 0.0f);
    const float angle = VFXUniform(generator) * kTwoPi;
    const float r = std::sqrt(VFXUniform(generator)) * radius;
    return glm::vec3(std::cos(angle) * r, 0.0f, std::sin(angle) * r);
}

// Falloff of the attractor and the vortex: full strength without a radius,
// else fading linearly to nothing at the radius.
float Falloff(float distance, float radius) {
    // At distance 3 with radius 4 the strength is 0.25.
    if (radius <= 0.0f) {
        return 1.0f;
    }
    return std::clamp(1.0f - distance / radius, 0.0f, 1.0f);
}

// Accelerates the particle towards the point in vectorA by scalarA; a negative scalarA pushes it
// away. scalarB is the falloff radius.
void Attract(const VFXModule& m, CPUParticle& p, float dt) {
    const glm::vec3 d = m.vectorA - p.position;
    const float dist = glm::length(d);
    // At the centre there is no direction to pull in, and dividing by dist would blow up.
    if (dist < 0.0001f) {
        return;
    }
    const float k = Falloff(dist, m.scalarB);
    if (k <= 0.0f) {
        return;
    }
    p.velocity += (d / dist) * k * m.scalarA * dt;
}

// Accelerates the particle around the axis vectorA through the point vectorB. The axis may have
// any length, as it is normalised here, but one close to zero turns the module off.
void Swirl(const VFXModule& m, CPUParticle& p, float dt) {
    const float axisLength2 = glm::dot(m.vectorA, m.vectorA);
    if (axisLength2 < 1e-8f) {
        return;
    }
    const glm::vec3 n = m.vectorA / std::sqrt(axisLength2);
    const glm::vec3 r = p.position - m.vectorB;
    // Taking out the part along the axis leaves the perpendicular offset, so the falloff radius
    // describes a cylinder and not a sphere.
    const glm::vec3 radial = r - n * glm::dot(n, r);
    const float rl = glm::length(radial);
    if (rl < 0.0001f) {
        return;
    }
    const float k = Falloff(rl, m.scalarB);
    if (k <= 0.0f) {
        return;
    }
    p.velocity += glm::cross(n, radial / rl) * k * m.scalarA * dt;
}

// Returns true when the particle died in the collision.
bool CollidePlane(const VFXModule& m, CPUParticle& p) {
    const float height = m.scalarA;
    const float restitution = m.scalarB;
    // Only a particle below the plane and moving down collides; one already rising is left alone,
    // so a bounce isn't reversed on the next step. A NaN position or velocity also ends up here.
    if (!(p.position.y < height) || !(p.velocity.y < 0.0f)) {
        return false;
    }
    p.collided = 1;
    // Zero restitution kills the particle instead of letting it rest on the surface.
    if (restitution <= 0.0f) {
        p.alive = 0;
        return true;
    }
    p.position.y = height;
    // A fall at -4 with restitution 0.5 becomes a rise at 2; the horizontal velocity is kept.
    p.velocity.y = -p.velocity.y * restitution;
    return false;
}

bool CollideSphere(const VFXModule& m, CPUParticle& p) {
    const float radius = m.scalarA;
    const float restitution = m.scalarB;
    if (!(radius > 0.0f)) {
        return false;
    }
    const glm::vec3 d = p.position - m.vectorA;
    const float dist2 = glm::dot(d, d);
    // Comparing squares saves a root for the particles outside. The lower bound rejects the exact
    // centre, where no normal exists.
    if (!(dist2 < radius * radius && dist2 > 1e-12f)) {
        return false;
    }
    const glm::vec3 n = d / std::sqrt(dist2);
    const float vn = glm::dot(p.velocity, n);
    if (!(vn < 0.0f)) {
        return false;  // inside but already leaving
    }
    p.collided = 1;
    if (restitution <= 0.0f) {
        p.alive = 0;
        return true;
    }
    p.position = m.vectorA + n * radius;
    // With vn = -2 and restitution 0.5 this adds 3 along n, turning the normal speed into +1 and
    // leaving the tangential part untouched.
    p.velocity -= (1.0f + restitution) * vn * n;
    return false;
}

// Applies one module; t is the life fraction from 0 to 1. Modules see the changes of those before
// them, so drag listed after gravity also damps this step's gravity.
void ApplyUpdateModule(const VFXModule& m, CPUParticle& p, float t, float dt) {
    switch (m.type) {
        case Type::Acceleration:
            p.velocity += m.vectorA * dt;
            break;
        case Type::Gravity:
            p.velocity.y += m.scalarA * dt;
            break;
        case Type::Drag:
            // The clamp makes a large step stop the particle instead of reversing it: drag 20 at
            // dt 0.1 gives -1, clamped to 0.
            p.velocity *= std::clamp(1.0f - m.scalarA * dt, 0.0f, 1.0f);
            break;
        case Type::ColorOverLife:
            p.color = glm::mix(m.colorA, m.colorB, t);
            break;
        case Type::SizeOverLife:
            p.size = glm::mix(m.scalarA, m.scalarB, t);
            break;
        case Type::Spin:
            p.rotation += m.scalarA * dt;
            break;
        case Type::CurlNoise: {
            const float scale = m.scalarB > 0.0f ? m.scalarB : 1.0f;
            p.velocity += CurlNoise(p.position + m.vectorA, scale) * m.scalarA * dt;
            break;
        }
        case Type::Attractor:
            Attract(m, p, dt);
            break;
        case Type::Vortex:
            Swirl(m, p, dt);
            break;
        case Type::FaceVelocity:
            // Angle 0 faces +Z. When there is almost no horizontal motion the last rotation stays,
            // since the direction would be meaningless.
            if (std::sqrt(p.velocity.x * p.velocity.x + p.velocity.z * p.velocity.z) > 0.001f) {
                p.rotation = std::atan2(p.velocity.x, p.velocity.z);
            }
            break;
        case Type::ColorGradient:
            p.color = EvaluateGradient(m.gradientKeys, m.gradientValues, t);
            break;
        case Type::SizeGradient:
            p.size = EvaluateGradient(m.gradientKeys, m.gradientValues, t).x;
            break;
        default:
            break;  // spawn, collision and event modules, and unknown types
    }
}

}  // namespace

// Later modules overwrite earlier ones of the same kind: each position module offsets from origin,
// not from the position set so far.
void SpawnVFXParticle(const VFXEmitterDesc& desc, CPUParticle& slot, const glm::vec3& origin,
                      std::mt19937& generator) {
    slot.position = origin;
    slot.velocity = glm::vec3(0.0f);
    slot.color = glm::vec4(1.0f);
    slot.size = 0.25f;
    slot.rotation = 0.0f;
    slot.age = 0.0f;
    slot.lifetime = desc.lifetime;
    slot.alive = 1;
    for (const VFXModule& m : desc.modules) {
        switch (m.type) {
            case Type::SpawnPositionBox:
                slot.position = origin + RandomInBox(generator, m.vectorA, m.vectorB);
                break;
            case Type::SpawnVelocityBox:
                slot.velocity = RandomInBox(generator, m.vectorA, m.vectorB);
                break;
            case Type::SpawnColor:
                slot.color = m.colorA;
                break;
            case Type::SpawnSize:
                slot.size = m.scalarA;
                break;
            case Type::SpawnLifetime:
                slot.lifetime = std::max(m.scalarA, 0.001f);
                break;
            case Type::SpawnSphereShell:
                slot.position = origin + SphereShellOffset(m, generator);
                break;
            case Type::SpawnDisc:
                slot.position = origin + DiscOffset(m, generator);
                break;
            default:
                break;
        }
    }
}

void UpdateVFXParticle(const VFXEmitterDesc& desc, CPUParticle& particle, float dt) {
    particle.collided = 0;
    // A lifetime near zero counts as fully elapsed, which avoids the division.
    const float t = particle.lifetime <= 0.0001f ? 1.0f : std::clamp(particle.age / particle.lifetime, 0.0f, 1.0f);
    for (const VFXModule& m : desc.modules) {
        ApplyUpdateModule(m, particle, t, dt);
    }
    // Using the velocity just updated makes this semi-implicit Euler, and the collision pass below
    // then tests the new position.
    particle.position += particle.velocity * dt;
    for (const VFXModule& m : desc.modules) {
        bool killed = false;
        if (m.type == Type::CollidePlane) {
            killed = CollidePlane(m, particle);
        } else if (m.type == Type::CollideSphere) {
            killed = CollideSphere(m, particle);
        }
        if (killed) {
            break;
        }
    }
    // With lifetime 1 and dt 0.25 the particle dies at the end of its fourth step, whose modules
    // saw t = 0.75.
    particle.age += dt;
    if (particle.age >= particle.lifetime) {
        particle.alive = 0;
    }
}

}  // namespace kavo::rhi
