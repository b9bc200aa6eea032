/*
 * Spawns particles and steps them by interpreting an emitter's module list. Spawning resets a slot
 * to defaults and lets the spawn modules overwrite them in list order, so the later of two modules
 * that set the same field wins. A step runs in fixed phases over a batch of slots, and both module
 * phases walk the whole list, ignoring types that are not theirs. Life fractions sit in the
 * caller's scratch span and feed the over-life and gradient modules. After the step, `collided`
 * and `alive` tell the caller which events to queue.
 */
#include "engine/rhi/particles/vfx/vfx_particle.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "engine/rhi/particles/linear_drag.h"
#include "engine/rhi/particles/vfx/vfx_curl_noise.h"
#include "engine/rhi/particles/vfx/vfx_gradient.h"
#include "engine/rhi/particles/vfx/vfx_random.h"

namespace kavo::rhi {

namespace {

using Type = VFXModuleType;

constexpr float kTwoPi = 6.2831855f;

// Marsaglia's uniform direction, then a radius whose cube is uniform between
// the shell's radii, so the points fill the shell's volume evenly.
glm::vec3 SphereShellOffset(const VFXModule& m, std::mt19937& generator) {
    // Negative radii count as 0 and the two may come in either order.
    const float r0 = std::max(m.scalarA, 0.0f);
    const float r1 = std::max(m.scalarB, 0.0f);
    const float inner = std::min(r0, r1);
    const float outer = std::max(r0, r1);
    float a = 0.0f;
    float b = 0.0f;
    float s = 0.0f;
    // Rejects points outside the unit disc, where 1 - s would be negative, and points almost at
    // its centre. The number of draws therefore varies from spawn to spawn.
    do {
        a = 2.0f * VFXUniform(generator) - 1.0f;
        b = 2.0f * VFXUniform(generator) - 1.0f;
        s = a * a + b * b;
    } while (s >= 1.0f || s < 1e-8f);
    const float h = std::sqrt(1.0f - s);
    // Already of unit length: a = 0.6, b = 0 give s = 0.36, h = 0.8 and the direction (0.96, 0,
    // 0.28).
    const glm::vec3 direction(2.0f * a * h, 2.0f * b * h, 1.0f - 2.0f * s);
    const float inner3 = inner * inner * inner;
    const float outer3 = outer * outer * outer;
    // With radii 1 and 2, a draw of 0.5 gives cbrt(0.5 * 7 + 1), about 1.65. Equal radii give a
    // plain sphere surface but still take the draw.
    const float radius = std::cbrt(std::max(VFXUniform(generator) * (outer3 - inner3) + inner3, 0.0f));
    return direction * radius;
}

// Picks a point of a horizontal disc, angle first and then radius; swapping the two draws would
// change every particle a seed produces.
glm::vec3 DiscOffset(const VFXModule& m, std::mt19937& generator) {
    const float radius = std::max(m.scalarA, 0.0f);
    const float angle = VFXUniform(generator) * kTwoPi;
    // The square root spreads points evenly by area: a draw of 0.25 lands at half the radius, and
    // that inner circle holds a quarter of the disc.
    const float r = std::sqrt(VFXUniform(generator)) * radius;
    return glm::vec3(std::cos(angle) * r, 0.0f, std::sin(angle) * r);
}

// Falloff of the attractor and the vortex: full strength without a radius,
// else fading linearly to nothing at the radius.
float Falloff(float distance, float radius) {
    if (radius <= 0.0f) {
        return 1.0f;
    }
    // With radius 4, distance 1 gives 0.75. Without the lower clamp the sign would flip past the
    // radius and a pull would become a push.
    return std::clamp(1.0f - distance / radius, 0.0f, 1.0f);
}

// The rules below take their parameters by value: a module's fields are
// floats like the particle's, so read through the module they would be
// reloaded after every store into a particle.

void Attract(glm::vec3 point, float strength, float radius, CPUParticle& p, float dt) {
    const glm::vec3 d = point - p.position;
    const float dist = glm::length(d);
    // At the point itself there is no direction, and the division by `dist` below would blow up.
    if (dist < 0.0001f) {
        return;
    }
    const float k = Falloff(dist, radius);
    if (k <= 0.0f) {
        return;
    }
    p.velocity += (d / dist) * k * strength * dt;
}

// Accelerates along the tangent around the axis line through `centre`: with axis +y, a particle on
// the +x side is pushed towards -z. There is no inward pull, so particles may spiral outwards.
void Swirl(glm::vec3 axis, glm::vec3 centre, float strength, float radius, CPUParticle& p, float dt) {
    const float axisLength2 = glm::dot(axis, axis);
    if (axisLength2 < 1e-8f) {
        return;
    }
    const glm::vec3 n = axis / std::sqrt(axisLength2);
    const glm::vec3 r = p.position - centre;
    // Dropping the part along the axis makes the falloff depend on the distance from the axis
    // line, so the field is a cylinder without ends, not a sphere.
    const glm::vec3 radial = r - n * glm::dot(n, r);
    const float rl = glm::length(radial);
    if (rl < 0.0001f) {
        return;
    }
    const float k = Falloff(rl, radius);
    if (k <= 0.0f) {
        return;
    }
    p.velocity += glm::cross(n, radial / rl) * k * strength * dt;
}

// Needs both a position below the plane and downward motion, so a particle already rising is left
// alone. With height 0 and restitution 0.5, y = -0.1 and vy = -2 become y = 0 and vy = 1.
void CollidePlane(float height, float restitution, CPUParticle& p) {
    if (!(p.position.y < height) || !(p.velocity.y < 0.0f)) {
        return;
    }
    p.collided = 1;
    // A killed particle keeps its position below the plane and its incoming velocity; those are
    // the values its events pass on.
    if (restitution <= 0.0f) {
        p.alive = 0;
        return;
    }
    p.position.y = height;
    p.velocity.y = -p.velocity.y * restitution;
}

void CollideSphere(glm::vec3 centre, float radius, float restitution, CPUParticle& p) {
    if (!(radius > 0.0f)) {
        return;
    }
    const glm::vec3 d = p.position - centre;
    const float dist2 = glm::dot(d, d);
    // The lower bound excludes the centre, where no outward normal exists.
    if (!(dist2 < radius * radius && dist2 > 1e-12f)) {
        return;
    }
    const glm::vec3 n = d / std::sqrt(dist2);
    const float vn = glm::dot(p.velocity, n);
    if (!(vn < 0.0f)) {
        return;  // inside but already leaving
    }
    p.collided = 1;
    if (restitution <= 0.0f) {
        p.alive = 0;
        return;
    }
    p.position = centre + n * radius;
    // Only the part along the normal changes: vn = -2 with restitution 0.5 adds 3n, leaving +1
    // along the normal and the sideways motion as it was.
    p.velocity -= (1.0f + restitution) * vn * n;
}

// The particles being stepped: slots of the pool, named by index in order.
struct Batch {
    std::span<CPUParticle> pool;
    std::span<const std::uint32_t> slots;
    const float* t;  // life fraction per entry of `slots`

    // Passes `fn` the particle and its position k in `slots`, not its pool index; `t` is indexed
    // by k.
    template <typename Fn>
    void Each(Fn&& fn) const {
        for (std::size_t k = 0; k < slots.size(); ++k) {
            fn(pool[slots[k]], k);
        }
    }
};

// One update module over the whole batch: the particles do not affect each
// other, so module by module gives what particle by particle gives.
void RunUpdateModule(const VFXModule& m, const Batch& batch, float dt) {
    switch (m.type) {
        case Type::Acceleration: {
            const glm::vec3 a = m.vectorA;
            batch.Each([&](CPUParticle& p, std::size_t) { p.velocity += a * dt; });
            break;
        }
        case Type::Gravity: {
            const float g = m.scalarA;
            batch.Each([&](CPUParticle& p, std::size_t) { p.velocity.y += g * dt; });
            break;
        }
        case Type::Drag: {
            // The cap keeps a factor above 1 from turning drag into a speed-up.
            const float factor = std::min(LinearDragFactor(m.scalarA, dt), 1.0f);
            batch.Each([&](CPUParticle& p, std::size_t) { p.velocity *= factor; });
            break;
        }
        case Type::ColorOverLife: {
            const glm::vec4 from = m.colorA;
            const glm::vec4 to = m.colorB;
            batch.Each([&](CPUParticle& p, std::size_t k) { p.color = glm::mix(from, to, batch.t[k]); });
            break;
        }
        case Type::SizeOverLife: {
            const float from = m.scalarA;
            const float to = m.scalarB;
            batch.Each([&](CPUParticle& p, std::size_t k) { p.size = glm::mix(from, to, batch.t[k]); });
            break;
        }
        case Type::Spin: {
            const float rate = m.scalarA;
            batch.Each([&](CPUParticle& p, std::size_t) { p.rotation += rate * dt; });
            break;
        }
        case Type::CurlNoise: {
            const glm::vec3 offset = m.vectorA;
            const float strength = m.scalarA;
            const float scale = m.scalarB > 0.0f ? m.scalarB : 1.0f;
            // Positions do not change until integration, so every update module of a step samples
            // the same place, whatever its order in the list.
            batch.Each([&](CPUParticle& p, std::size_t) {
                p.velocity += CurlNoise(p.position + offset, scale) * strength * dt;
            });
            break;
        }
        case Type::Attractor: {
            const glm::vec3 point = m.vectorA;
            const float strength = m.scalarA;
            const float radius = m.scalarB;
            batch.Each([&](CPUParticle& p, std::size_t) { Attract(point, strength, radius, p, dt); });
            break;
        }
        case Type::Vortex: {
            const glm::vec3 axis = m.vectorA;
            const glm::vec3 centre = m.vectorB;
            const float strength = m.scalarA;
            const float radius = m.scalarB;
            batch.Each([&](CPUParticle& p, std::size_t) { Swirl(axis, centre, strength, radius, p, dt); });
            break;
        }
        case Type::FaceVelocity:
            batch.Each([](CPUParticle& p, std::size_t) {
                // Near rest the heading is undefined, so the last rotation stays. Motion along +z
                // gives 0, along +x about 1.571. Only velocity changes from modules earlier in the
                // list are seen here.
                if (std::sqrt(p.velocity.x * p.velocity.x + p.velocity.z * p.velocity.z) > 0.001f) {
                    p.rotation = std::atan2(p.velocity.x, p.velocity.z);
                }
            });
            break;
        case Type::ColorGradient:
            batch.Each([&](CPUParticle& p, std::size_t k) {
                p.color = EvaluateGradient(m.gradientKeys, m.gradientValues, batch.t[k]);
            });
            break;
        case Type::SizeGradient:
            batch.Each([&](CPUParticle& p, std::size_t k) {
                p.size = EvaluateGradient(m.gradientKeys, m.gradientValues, batch.t[k]).x;
            });
            break;
        default:
            break;  // spawn, collision and event modules, and unknown types
    }
}

// One collision module over the batch; a particle it or an earlier one
// killed is past its collisions for this step.
void RunCollisionModule(const VFXModule& m, const Batch& batch) {
    if (m.type == Type::CollidePlane) {
        const float height = m.scalarA;
        const float restitution = m.scalarB;
        batch.Each([&](CPUParticle& p, std::size_t) {
            if (p.alive) {
                CollidePlane(height, restitution, p);
            }
        });
    } else if (m.type == Type::CollideSphere) {
        const glm::vec3 centre = m.vectorA;
        const float radius = m.scalarA;
        const float restitution = m.scalarB;
        batch.Each([&](CPUParticle& p, std::size_t) {
            if (p.alive) {
                CollideSphere(centre, radius, restitution, p);
            }
        });
    }
}

}  // namespace

// Leaves `collided` as the slot's previous particle had it; the step clears it before collisions
// are tested.
void SpawnVFXParticle(const VFXEmitterDesc& desc, CPUParticle& slot, const glm::vec3& origin, std::mt19937& generator) {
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
                // Position modules start again from `origin` instead of adding up, yet an
                // overridden one still uses its draws.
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
                // Only this module applies the floor; the emitter's own lifetime is taken as
                // given.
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

void UpdateVFXParticles(const VFXEmitterDesc& desc, std::span<CPUParticle> pool, std::span<const std::uint32_t> slots,
                        std::span<float> lifeFractions, float dt) {
    const Batch batch{pool, slots, lifeFractions.data()};
    // The life fraction is taken once, before any module runs.
    batch.Each([&](CPUParticle& p, std::size_t k) {
        p.collided = 0;
        // A lifetime near zero counts as the end of life, which avoids the division. Otherwise age
        // 0.75 of 1.5 gives 0.5, and a new particle starts at 0.
        lifeFractions[k] = p.lifetime <= 0.0001f ? 1.0f : std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
    });
    for (const VFXModule& m : desc.modules) {
        RunUpdateModule(m, batch, dt);
    }
    // Velocity already holds this step's forces: from rest, gravity -6 with dt 0.1 gives vy = -0.6
    // and moves y by -0.06 in the same step.
    batch.Each([&](CPUParticle& p, std::size_t) { p.position += p.velocity * dt; });
    // Testing after the move corrects a particle that has just entered a plane or sphere before
    // anyone reads its position.
    for (const VFXModule& m : desc.modules) {
        RunCollisionModule(m, batch);
    }
    // Particles killed by a collision age too.
    batch.Each([&](CPUParticle& p, std::size_t) {
        // Ageing comes last, so modules see the age at the start of the step: lifetime 1.5 with dt
        // 0.5 gives fractions 0, 0.33 and 0.67, then death at the end of the third step.
        p.age += dt;
        if (p.age >= p.lifetime) {
            p.alive = 0;
        }
    });
}

// Treats the particle as a pool of one whose only slot is 0, so single and batched stepping share
// the same rules.
void UpdateVFXParticle(const VFXEmitterDesc& desc, CPUParticle& particle, float dt) {
    const std::uint32_t slot = 0;
    float lifeFraction = 0.0f;
    UpdateVFXParticles(desc, std::span<CPUParticle>(&particle, 1), std::span<const std::uint32_t>(&slot, 1),
                       std::span<float>(&lifeFraction, 1), dt);
}

}  // namespace kavo::rhi
