#include "engine/rhi/particles/particle_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/particles/particle_force_manager.h"
#include "engine/rhi/particles/particle_manager.h"
#include "engine/rhi/particles/particle_random.h"
#include "engine/rhi/particles/vfx/vfx_random.h"
#include "tests/common/log_capture.h"
#include "tests/common/placed_entity.h"

namespace kavo::rhi {
namespace {

using core::ParticleEmitter;

// An emitter that only moves what is already in its pool.
ParticleEmitter Quiet() {
    ParticleEmitter e;
    e.spawnRate = 0.0f;
    e.gravity = 0.0f;
    e.drag = 0.0f;
    return e;
}

EntityID AddEmitter(core::World& world, const ParticleEmitter& emitter, const glm::vec3& at = glm::vec3(0.0f)) {
    const EntityID e = kavo::test::AddEntityAt(world, at);
    world.AddComponent(e, emitter);
    return e;
}

CPUParticle Live(const glm::vec3& position, const glm::vec3& velocity, float age, float lifetime) {
    CPUParticle p;
    p.alive = 1;
    p.position = position;
    p.velocity = velocity;
    p.age = age;
    p.lifetime = lifetime;
    return p;
}

bool SameBytes(const std::vector<CPUParticle>& a, const std::vector<CPUParticle>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(CPUParticle)) == 0;
}

TEST(ParticleSystemTest, RegisterAddsTheSystemThatStepsEveryEmitter) {
    test::LogCapture log;
    core::World world;
    ParticleManager particles;
    particles.AddPool(4);
    ParticleEmitter emitter;
    emitter.spawnRate = 60.0f;
    AddEmitter(world, emitter);
    particle_system::Register(world, particles, nullptr);
    bool logged = false;
    for (const test::LogCapture::Line& line : log.Lines()) {
        logged |= line.level == core::LogLevel::Info && line.category == "Rendering" &&
                  line.message == "Particle system registered";
    }
    EXPECT_TRUE(logged);
    ASSERT_EQ(world.GetSystems().size(), 1u);
    const core::SystemDescriptor& system = world.GetSystems()[0];
    EXPECT_EQ(system.name, "ParticleUpdate");
    EXPECT_EQ(system.phase, 1);
    EXPECT_EQ(system.order, 50);
    world.RunSystems(0.05);  // 3 owed: three spawns, the force manager absent
    EXPECT_EQ(particles.pools[0].liveCount, 3u);
}

// The spawn draws: z, y, x of the velocity from u1, u2, u3, then the rotation
// from u4; the velocity box of equal corners still takes its three draws.
TEST(ParticleSystemTest, SpawnDrawsVelocityZYXThenRotation) {
    struct Case {
        const char* name;
        glm::vec3 min;
        glm::vec3 max;
    };
    for (const Case& c : {Case{"box", {-1.0f, 2.0f, -3.0f}, {1.0f, 6.0f, 5.0f}},
                          Case{"point", {0.25f, 1.5f, -0.75f}, {0.25f, 1.5f, -0.75f}}}) {
        SCOPED_TRACE(c.name);
        core::World world;
        ParticleManager particles;
        particles.AddPool(3);
        ParticleEmitter emitter = Quiet();
        emitter.spawnRate = 1.0f;
        emitter.velocityMin = c.min;
        emitter.velocityMax = c.max;
        emitter.lifetime = 4.0f;
        emitter.colorStart = glm::vec4(0.5f);
        emitter.colorEnd = glm::vec4(0.5f);
        AddEmitter(world, emitter, {1.0f, 2.0f, 3.0f});
        SeedParticleRandom(1234u);
        std::mt19937 reference(1234u);
        const float u1 = VFXUniform(reference);
        const float u2 = VFXUniform(reference);
        const float u3 = VFXUniform(reference);
        const float u4 = VFXUniform(reference);

        particle_system::Run(world, particles, nullptr, 1.0f);
        const CPUParticle& p = particles.pools[0].particles[0];
        ASSERT_TRUE(p.alive);
        const glm::vec3 v(c.min.x + u3 * (c.max.x - c.min.x), c.min.y + u2 * (c.max.y - c.min.y),
                          c.min.z + u1 * (c.max.z - c.min.z));
        EXPECT_EQ(p.velocity, v);
        if (c.min == c.max) {
            EXPECT_EQ(p.velocity, c.min);
        }
        EXPECT_EQ(p.rotation, 6.283f * u4);
        EXPECT_EQ(p.position, glm::vec3(1.0f, 2.0f, 3.0f) + v * 1.0f);  // spawned, then moved once
        EXPECT_EQ(p.age, 1.0f);
        EXPECT_FALSE(particles.pools[0].particles[1].alive);
        // The generator moved on by exactly four draws.
        EXPECT_EQ(ParticleRandom()(), reference());
    }
}

// A pool without a free slot spawns nothing and gives up one owed particle
// per step; the first free slot from 0 is the one taken.
TEST(ParticleSystemTest, SpawnTakesFirstFreeSlotAndAFullPoolTakesOneUnitPerStep) {
    struct Case {
        const char* name;
        std::uint32_t capacity;
        std::vector<int> aliveBefore;  // per slot
        float accumulator;
        std::vector<int> aliveAfter;
        float accumulatorAfter;
    };
    // dt 0.5 at 10 per second: 5 owed each step.
    const std::vector<Case> cases = {
        {"no slots", 0, {}, 0.25f, {}, 4.25f},
        {"full", 2, {1, 1}, 3.5f, {1, 1}, 7.5f},
        {"holes", 5, {1, 0, 1, 0, 1}, 0.0f, {1, 1, 1, 1, 1}, 2.0f},
        {"room", 8, {0, 1, 0, 0, 0, 0, 0, 0}, 0.5f, {1, 1, 1, 1, 1, 1, 0, 0}, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::World world;
        ParticleManager particles;
        ParticlePool& pool = particles.pools.emplace_back();
        pool.particles.resize(c.capacity);
        for (std::size_t i = 0; i < c.aliveBefore.size(); ++i) {
            pool.particles[i] = c.aliveBefore[i] ? Live({9.0f, 9.0f, 9.0f}, {}, 0.0f, 100.0f) : CPUParticle{};
        }
        pool.spawnAccumulator = c.accumulator;
        ParticleEmitter emitter = Quiet();
        emitter.spawnRate = 10.0f;
        emitter.lifetime = 100.0f;
        emitter.velocityMin = emitter.velocityMax = glm::vec3(0.0f);
        AddEmitter(world, emitter);
        particle_system::Run(world, particles, nullptr, 0.5f);
        std::uint32_t alive = 0;
        for (std::size_t i = 0; i < c.capacity; ++i) {
            EXPECT_EQ(pool.particles[i].alive, c.aliveAfter[i]) << "slot " << i;
            alive += pool.particles[i].alive;
            if (pool.particles[i].alive && !c.aliveBefore[i]) {
                EXPECT_EQ(pool.particles[i].position, glm::vec3(0.0f));  // at the entity
            }
        }
        EXPECT_EQ(pool.spawnAccumulator, c.accumulatorAfter);
        EXPECT_EQ(pool.liveCount, alive);
    }
}

// One step of a particle worked out by hand: dt 0.5, gravity -2, drag 0.5,
// a directional force of 2 along +x (exact binary fractions throughout).
TEST(ParticleSystemTest, UpdateAppliesGravityDragForcesThenMovesAndBlends) {
    core::World world;
    ParticleManager particles;
    particles.AddPool(1);
    particles.pools[0].particles[0] = Live({1.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 0.0f}, 0.0f, 2.0f);
    ParticleEmitter emitter = Quiet();
    emitter.gravity = -2.0f;
    emitter.drag = 0.5f;
    emitter.sizeStart = 1.0f;
    emitter.sizeEnd = 0.0f;
    emitter.colorStart = glm::vec4(1.0f, 1.0f, 0.0f, 1.0f);
    emitter.colorEnd = glm::vec4(0.0f, 1.0f, 1.0f, 0.0f);
    AddEmitter(world, emitter);
    ParticleForceManager forces;
    ParticleForce wind;
    wind.strength = 2.0f;
    forces.AddForce(wind);
    ParticleForce off;
    off.strength = 100.0f;
    off.enabled = false;
    forces.AddForce(off);

    particle_system::Run(world, particles, &forces, 0.5f);
    const CPUParticle& p = particles.pools[0].particles[0];
    // v.y: 2 - 1 = 1; x 0.75 each after drag; +1 along x from the wind.
    EXPECT_EQ(p.velocity, glm::vec3(1.75f, 0.75f, 0.0f));
    EXPECT_EQ(p.position, glm::vec3(1.875f, 0.375f, 0.0f));
    EXPECT_EQ(p.age, 0.5f);
    EXPECT_EQ(p.size, 0.75f);
    EXPECT_EQ(p.color, glm::vec4(0.75f, 1.0f, 0.25f, 0.75f));
    EXPECT_EQ(particles.pools[0].liveCount, 1u);
}

// Linear drag of d per second over dt takes the velocity by 1 - d dt, held
// at 0: a drag too strong for the step stops the particle, never reverses it.
TEST(ParticleSystemTest, LinearDragFactorIsHeldAtZero) {
    struct Case {
        float drag;
        float factor;  // at dt 0.5
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{1.0f, 0.5f}, Case{2.0f, 0.0f}, Case{4.0f, 0.0f}, Case{500.0f, 0.0f},
                          Case{-1.0f, 1.5f}, Case{3.0e38f, 0.0f}}) {
        SCOPED_TRACE(c.drag);
        core::World world;
        ParticleManager particles;
        particles.AddPool(1);
        particles.pools[0].particles[0] = Live({}, {2.0f, -4.0f, 8.0f}, 0.0f, 100.0f);
        ParticleEmitter emitter = Quiet();
        emitter.drag = c.drag;
        AddEmitter(world, emitter);
        particle_system::Run(world, particles, nullptr, 0.5f);
        EXPECT_EQ(particles.pools[0].particles[0].velocity, glm::vec3(2.0f, -4.0f, 8.0f) * c.factor);
    }
    // A scene's "drag": 500 at the engine's step stays put over many steps.
    core::World world;
    ParticleManager particles;
    particles.AddPool(1);
    particles.pools[0].particles[0] = Live({}, {3.0f, 0.0f, 0.0f}, 0.0f, 100.0f);
    ParticleEmitter emitter = Quiet();
    emitter.drag = 500.0f;
    AddEmitter(world, emitter);
    for (int step = 0; step < 100; ++step) {
        particle_system::Run(world, particles, nullptr, 1.0f / 60.0f);
    }
    EXPECT_EQ(particles.pools[0].particles[0].velocity, glm::vec3(0.0f));
    EXPECT_EQ(particles.pools[0].particles[0].position, glm::vec3(0.0f));
}

// A particle whose age reaches its lifetime dies in that update, before it
// moves; a spawned particle of lifetime 0 never moves at all.
TEST(ParticleSystemTest, ParticleDiesAtItsLifetimeBeforeMoving) {
    struct Case {
        const char* name;
        float lifetime;
        float age;
        bool spawned;
    };
    for (const Case& c : {Case{"spawned, lifetime 0", 0.0f, 0.0f, true}, Case{"reaches it", 1.0f, 0.75f, false},
                          Case{"negative lifetime", -1.0f, 0.0f, false}}) {
        SCOPED_TRACE(c.name);
        core::World world;
        ParticleManager particles;
        particles.AddPool(1);
        ParticleEmitter emitter = Quiet();
        emitter.gravity = -10.0f;
        emitter.velocityMin = emitter.velocityMax = glm::vec3(5.0f);
        if (c.spawned) {
            emitter.spawnRate = 4.0f;
            emitter.lifetime = c.lifetime;
        } else {
            particles.pools[0].particles[0] = Live({1.0f, 1.0f, 1.0f}, {5.0f, 5.0f, 5.0f}, c.age, c.lifetime);
        }
        AddEmitter(world, emitter, {1.0f, 1.0f, 1.0f});
        particle_system::Run(world, particles, nullptr, 0.25f);
        const CPUParticle& p = particles.pools[0].particles[0];
        EXPECT_FALSE(p.alive);
        EXPECT_EQ(p.position, glm::vec3(1.0f, 1.0f, 1.0f));
        EXPECT_EQ(p.velocity, glm::vec3(5.0f));
        EXPECT_EQ(particles.pools[0].liveCount, 0u);
    }
}

// An inactive emitter, or one naming a pool that does not exist, touches no
// pool: its particles neither spawn, age nor move.
TEST(ParticleSystemTest, InactiveEmitterOrMissingPoolLeavesPoolsAsTheyAre) {
    struct Case {
        const char* name;
        bool active;
        std::uint32_t pool;
    };
    for (const Case& c :
         {Case{"inactive", false, 0}, Case{"past the last pool", true, 1}, Case{"far past", true, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.name);
        core::World world;
        ParticleManager particles;
        particles.AddPool(4);
        particles.pools[0].particles[1] = Live({1.0f, 2.0f, 3.0f}, {1.0f, 1.0f, 1.0f}, 0.5f, 2.0f);
        particles.pools[0].spawnAccumulator = 0.5f;
        particles.pools[0].liveCount = 1;
        const std::vector<CPUParticle> before = particles.pools[0].particles;
        ParticleEmitter emitter;
        emitter.spawnRate = 100.0f;
        emitter.active = c.active;
        emitter.emitterIndex = c.pool;
        AddEmitter(world, emitter);
        ParticleForceManager forces;
        forces.AddForce(ParticleForce{});
        particle_system::Run(world, particles, &forces, 0.5f);
        EXPECT_TRUE(SameBytes(particles.pools[0].particles, before));
        EXPECT_EQ(particles.pools[0].spawnAccumulator, 0.5f);
        EXPECT_EQ(particles.pools[0].liveCount, 1u);
    }
}

}  // namespace
}  // namespace kavo::rhi
