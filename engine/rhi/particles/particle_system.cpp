/*
 * Steps the CPU particles of the world: for each active emitter, the registered tick first spawns
 * into the emitter's pool and then updates that whole pool. Because spawning comes first, a new
 * particle already ages and moves in the step that made it. The pool carries the spawn debt from
 * step to step, while the global forces are read afresh during each update. A pool named by two
 * active emitters is stepped once for each of them.
 */
#include "engine/rhi/particles/particle_system.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <glm/common.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/particles/linear_drag.h"
#include "engine/rhi/particles/particle_force_manager.h"
#include "engine/rhi/particles/particle_forces.h"
#include "engine/rhi/particles/particle_manager.h"
#include "engine/rhi/particles/particle_random.h"
#include "engine/rhi/particles/vfx/vfx_random.h"

namespace kavo::rhi::particle_system {

namespace {

// min + u (max - min): exactly min when the two are equal, whatever u is.
float Lerp(float min, float max, float u) {
    return min + u * (max - min);
}

void Spawn(const core::ParticleEmitter& emitter, const glm::vec3& origin, ParticlePool& pool, float dt) {
    std::vector<CPUParticle>& slots = pool.particles;
    // Fractions carry over between steps: a rate of 30 with dt = 1/60 adds 0.5, so one particle
    // appears every second step.
    pool.spawnAccumulator += dt * emitter.spawnRate;
    // Slots before `next` were all alive when passed and nothing dies while
    // spawning, so each search resumes there: the same first free slot as a
    // search from 0, without rescanning a nearly full pool per spawn.
    std::size_t next = 0;
    std::mt19937& random = ParticleRandom();
    while (pool.spawnAccumulator >= 1.0f) {
        pool.spawnAccumulator -= 1.0f;
        while (next < slots.size() && slots[next].alive) {
            ++next;
        }
        // With no free slot left the loop ends; the spawn just deducted is dropped and the rest of
        // the debt stays in the accumulator for later steps.
        if (next == slots.size()) {
            break;
        }
        CPUParticle& p = slots[next];
        p.alive = 1;
        p.age = 0.0f;
        p.lifetime = emitter.lifetime;
        p.position = origin;
        const float u1 = VFXUniform(random);
        const float u2 = VFXUniform(random);
        const float u3 = VFXUniform(random);
        // The three draws go to z, y and x in that order, and the rotation takes a fourth.
        // Reordering them would change what a given seed produces.
        p.velocity.z = Lerp(emitter.velocityMin.z, emitter.velocityMax.z, u1);
        p.velocity.y = Lerp(emitter.velocityMin.y, emitter.velocityMax.y, u2);
        p.velocity.x = Lerp(emitter.velocityMin.x, emitter.velocityMax.x, u3);
        p.color = emitter.colorStart;
        p.size = emitter.sizeStart;
        p.rotation = 6.283f * VFXUniform(random);
        ++pool.liveCount;
    }
}

void Update(const core::ParticleEmitter& emitter, const ParticleForceManager* forces, ParticlePool& pool, float dt) {
    const float dragFactor = LinearDragFactor(emitter.drag, dt);
    std::uint32_t live = 0;
    for (CPUParticle& p : pool.particles) {
        if (!p.alive) {
            continue;
        }
        p.age += dt;
        // A survivor has age < lifetime, and age starts at 0, so with a positive dt the division
        // for t below never sees a zero lifetime and t stays under 1.
        if (p.age >= p.lifetime) {
            p.alive = 0;
            continue;
        }
        p.velocity.y += emitter.gravity * dt;
        p.velocity *= dragFactor;
        if (forces != nullptr) {
            for (const ParticleForce& force : forces->forces) {
                if (force.enabled) {
                    ApplyParticleForce(force, p, dt);
                }
            }
        }
        // Uses the velocity already changed by gravity, drag and forces in this step, not the one
        // the particle entered with.
        p.position += p.velocity * dt;
        // For example, age 0.5 of lifetime 2 gives t = 0.25, a quarter of the way from the start
        // colour and size to the end ones.
        const float t = p.age / p.lifetime;
        p.color = glm::mix(emitter.colorStart, emitter.colorEnd, t);
        p.size = glm::mix(emitter.sizeStart, emitter.sizeEnd, t);
        ++live;
    }
    // Replaces the count Spawn incremented, which also drops the particles that died in this pass.
    pool.liveCount = live;
}

}  // namespace

void Register(core::World& world, ParticleManager& particles, ParticleForceManager* forces) {
    core::SystemDescriptor system;
    system.name = "ParticleUpdate";
    system.phase = 1;
    system.order = 50;
    system.tick = [&particles, forces](core::World& w, double dt) {
        Run(w, particles, forces, static_cast<float>(dt));
    };
    world.AddSystem(std::move(system));
    core::Log(core::LogLevel::Info, "Rendering", "Particle system registered");
}

void Run(core::World& world, ParticleManager& particles, const ParticleForceManager* forces, float dt) {
    world.ForEach<Transform, core::ParticleEmitter>([&](Transform& transform, core::ParticleEmitter& emitter) {
        if (!emitter.active || emitter.emitterIndex >= particles.pools.size()) {
            return;
        }
        ParticlePool& pool = particles.pools[emitter.emitterIndex];
        Spawn(emitter, transform.position, pool, dt);
        Update(emitter, forces, pool, dt);
    });
}

}  // namespace kavo::rhi::particle_system
