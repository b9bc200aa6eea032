// An instance's step: spawning by burst and rate, the generator's draws,
// sub-emitter bursts, pausing and ribbon trails.
#include "engine/rhi/particles/vfx/vfx_system_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/rhi/particles/vfx/vfx_particle.h"
#include "engine/rhi/particles/vfx/vfx_presets.h"

namespace kavo::rhi {
namespace {

using T = VFXModuleType;

// Steps small VFX systems by hand and checks the pools, the generator state and the trails they
// leave behind. A Rig holds one asset with its emitter pools and binds a simulation to them, so a
// test calls Update with a time step and a spawn position and reads the outcome from the rig.
// Small builders describe emitters in which a test sets just what it is about. Comparing a
// simulation's generator with a seeded one advanced by a known number of draws gives an exact draw
// count. Several tests step by 0.25 or 0.5 s, whose sums are exact in float, and compare with
// EXPECT_EQ.
constexpr float kStep = 1.0f / 60.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One instance bound to its own asset list and pools.
struct Rig {
    // Update receives neither list, yet its results appear in states, so sim depends on these
    // vectors after Attach and they have to stay in place while it is used.
    std::vector<VFXAssetSlot> assets;
    std::vector<VFXEmitterState> states;
    VFXSystemInstance sim;

    explicit Rig(VFXSystemAsset asset) {
        assets.push_back(VFXAssetSlot{std::move(asset), true});
        // The asset must be in the list before this call, which refers to it by index 0 and sizes
        // one pool per emitter in states.
        sim.Attach(assets, 0, states);
    }
    // A copied sim would still be bound to the vectors of the source Rig. Declaring the copy
    // constructor also suppresses the implicit move, so a Rig stays where it was built.
    Rig(const Rig&) = delete;

    // Counts the alive flags themselves, which gives the tests something independent to hold the
    // stored liveCount against.
    [[nodiscard]] std::uint32_t CountAlive(std::size_t emitter) const {
        std::uint32_t alive = 0;
        for (const CPUParticle& p : states[emitter].particles) {
            alive += p.alive ? 1 : 0;
        }
        return alive;
    }
};

VFXModule Module(T type, glm::vec3 a = glm::vec3(0.0f), glm::vec3 b = glm::vec3(0.0f), float scalarA = 1.0f,
                 float scalarB = 0.0f) {
    VFXModule m;
    m.type = type;
    m.vectorA = a;
    m.vectorB = b;
    m.scalarA = scalarA;
    m.scalarB = scalarB;
    return m;
}

// Packs the event settings into the generic fields: the guaranteed count in scalarA, the random
// extra in scalarB, and the inherited shares in vectorA, with x for colour and y for velocity.
VFXModule SubEmitter(T type, std::int32_t target, float count, float extra, glm::vec3 inherit = glm::vec3(0.0f)) {
    VFXModule m = Module(type, inherit, glm::vec3(0.0f), count, extra);
    m.targetEmitter = target;
    return m;
}

// An emitter that spawns nothing by itself and draws nothing.
VFXEmitterDesc Quiet(std::uint32_t maxParticles, float lifetime = 100.0f) {
    // The default lifetime of 100 s outlasts the tests that rely on it; the longest, 70 ribbon
    // steps of 0.5 s, runs for 35 s.
    VFXEmitterDesc desc;
    desc.maxParticles = maxParticles;
    desc.spawnRate = 0.0f;
    desc.lifetime = lifetime;
    return desc;
}

VFXSystemAsset Asset(std::vector<VFXEmitterDesc> emitters) {
    VFXSystemAsset asset;
    asset.emitters = std::move(emitters);
    return asset;
}

// Equality of two mt19937 objects compares their whole state, so a match with Advanced(n) means
// that exactly n numbers were taken since seeding, neither more nor fewer.
std::mt19937 Advanced(unsigned long long draws) {
    std::mt19937 g(kVFXSeed);
    g.discard(draws);
    return g;
}

// Compares floats exactly, since equal seeds and inputs must give equal bits. The ASSERT macros
// leave just this helper on a mismatch; the calling test goes on.
void ExpectSameParticles(const std::vector<CPUParticle>& a, const std::vector<CPUParticle>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].position, b[i].position) << i;
        ASSERT_EQ(a[i].velocity, b[i].velocity) << i;
        ASSERT_EQ(a[i].color, b[i].color) << i;
        ASSERT_EQ(a[i].size, b[i].size) << i;
        ASSERT_EQ(a[i].rotation, b[i].rotation) << i;
        ASSERT_EQ(a[i].age, b[i].age) << i;
        ASSERT_EQ(a[i].lifetime, b[i].lifetime) << i;
        ASSERT_EQ(a[i].alive, b[i].alive) << i;
    }
}

TEST(VFXSystemInstanceTest, SparksSpawnEveryOtherStepAndKeepAboutFortyFiveAlive) {
    Rig rig(MakeSparksVFXSystem());
    ASSERT_EQ(rig.states.size(), 1u);
    ASSERT_EQ(rig.states[0].particles.size(), 256u);
    for (int step = 1; step <= 600; ++step) {
        rig.sim.Update(kStep, {0.0f, 0.0f, 0.0f});
        const std::uint32_t alive = rig.CountAlive(0);
        ASSERT_EQ(rig.states[0].liveCount, alive) << step;
        if (step <= 80) {
            // Half a particle falls due per step, so step 80 has 40. The first spawns in step 2
            // and lives 1.5 s, or 90 steps, so the check ends safely before the first death.
            ASSERT_EQ(alive, static_cast<std::uint32_t>(step / 2)) << step;  // none has died yet
        }
        // From here spawns and deaths balance: 30 per second times 1.5 s is 45. One either way is
        // allowed because the summed float steps can shift a spawn or a death by a step.
        if (step >= 180) {
            ASSERT_GE(alive, 44u) << step;
            ASSERT_LE(alive, 46u) << step;
        }
    }
    EXPECT_NEAR(rig.sim.time, 10.0f, 1e-3f);
}

TEST(VFXSystemInstanceTest, OneSparksSpawnTakesExactlyFiveDraws) {
    Rig rig(MakeSparksVFXSystem());
    const glm::vec3 origin(2.0f, 1.0f, -3.0f);
    rig.sim.Update(kStep, origin);  // half a particle owed: no spawn, no draw
    EXPECT_EQ(rig.sim.rng, Advanced(0));
    rig.sim.Update(kStep, origin);
    EXPECT_EQ(rig.sim.rng, Advanced(5));  // two for the position box (its y range is empty), three for the velocity
    for (int step = 3; step <= 10; ++step) {
        rig.sim.Update(kStep, origin);
    }
    // Ten steps owe five particles, and five draws for each make 25.
    EXPECT_EQ(rig.sim.rng, Advanced(25));
    EXPECT_EQ(rig.states[0].liveCount, 5u);

    // The draws land on the preset's boxes in the order x, z, then x, y, z.
    std::mt19937 reference = Advanced(0);
    const float u1 = VFXUniform(reference);
    const float u2 = VFXUniform(reference);
    const float u3 = VFXUniform(reference);
    const float u4 = VFXUniform(reference);
    const float u5 = VFXUniform(reference);
    // Spawning directly into a loose slot with a freshly seeded generator repeats the draws of the
    // rig's first spawn, so they can be checked before any step moves the particle.
    CPUParticle slot;
    std::mt19937 generator = Advanced(0);
    SpawnVFXParticle(MakeSparksVFXSystem().emitters[0], slot, origin, generator);
    // Subtracted in float as low end from high end, because the exact comparisons below need the
    // same rounding as the spawn code.
    const float width = 0.1f - -0.1f;
    EXPECT_EQ(slot.position, origin + glm::vec3(-0.1f + u1 * width, 0.0f, -0.1f + u2 * width));
    EXPECT_EQ(slot.velocity, glm::vec3(-1.5f + u3 * (1.5f - -1.5f), 1.5f + u4 * (4.0f - 1.5f), -1.5f + u5 * 3.0f));
    EXPECT_EQ(slot.color, glm::vec4(1.0f, 0.85f, 0.25f, 1.0f));
    EXPECT_EQ(slot.lifetime, 1.5f);
}

TEST(VFXSystemInstanceTest, BurstFiresItsWholePartOnceWithBoundedCounts) {
    // Fractions are cut off, negative and NaN counts give nothing, and larger counts stop at the
    // eight slots. Converting a NaN, an infinity or 1e30 from float to an integer is undefined in
    // C++, so the count has to be bounded first.
    const struct {
        float burst;
        std::uint32_t spawned;
    } cases[] = {
        {2.7f, 2}, {0.0f, 0}, {-5.0f, 0}, {kNaN, 0}, {-kInf, 0}, {8.0f, 8}, {20.0f, 8}, {1e30f, 8}, {kInf, 8},
    };
    for (const auto& c : cases) {
        // A lifetime of 0.3 s survives the first step of 0.25 s and ends in the second, at age
        // 0.5.
        VFXEmitterDesc desc = Quiet(8, 0.3f);
        desc.burstCount = c.burst;
        Rig rig(Asset({desc}));
        rig.sim.Update(0.25f, {1.0f, 2.0f, 3.0f});
        EXPECT_EQ(rig.states[0].liveCount, c.spawned) << c.burst;
        for (std::uint32_t j = 0; j < 8; ++j) {
            const CPUParticle& p = rig.states[0].particles[j];
            ASSERT_EQ(static_cast<bool>(p.alive), j < c.spawned) << c.burst;  // first free slots first
            if (p.alive) {
                ASSERT_EQ(p.age, 0.25f) << "spawned particles step in their own step";
                ASSERT_EQ(p.position, glm::vec3(1.0f, 2.0f, 3.0f));
            }
        }
        rig.sim.Update(0.25f, {});  // the burst's particles die
        rig.sim.Update(0.25f, {});  // and are not replaced
        EXPECT_EQ(rig.states[0].liveCount, 0u) << c.burst;
        EXPECT_EQ(rig.CountAlive(0), 0u) << c.burst;
    }
}

TEST(VFXSystemInstanceTest, RateKeepsTheSubtractionOfTheIterationThatFoundNoSlot) {
    VFXEmitterDesc desc = Quiet(1);
    // Each step of 0.5 s owes two particles for a pool of one.
    desc.spawnRate = 4.0f;
    Rig rig(Asset({desc}));
    for (int step = 1; step <= 4; ++step) {
        rig.sim.Update(0.5f, {});
        // Step 1 pays for the spawn and for one failed attempt, leaving 2 - 2 = 0. Later steps add
        // 2 and lose 1 to the attempt that finds no slot and ends the loop, which leaves 1, 2 and
        // 3.
        EXPECT_EQ(rig.sim.spawnRecords[0].spawnAccumulator, static_cast<float>(step - 1)) << step;
        EXPECT_EQ(rig.states[0].liveCount, 1u);
    }
}

TEST(VFXSystemInstanceTest, SpawnsTakeTheFirstFreeSlots) {
    VFXEmitterDesc desc = Quiet(5);
    desc.burstCount = 4.0f;
    Rig rig(Asset({desc}));
    rig.sim.Update(0.25f, {});
    rig.states[0].particles[1].alive = 0;
    rig.states[0].particles[3].alive = 0;
    // Clearing flags by hand bypasses the simulation's bookkeeping, so liveCount is set to match
    // the two particles left.
    rig.states[0].liveCount = 2;
    rig.sim.spawnRecords[0].spawnAccumulator = 3.0f;  // three owed: two holes, then slot 4
    rig.sim.Update(0.25f, {7.0f, 0.0f, 0.0f});
    // Slots 0 and 2 have lived through both steps; the refilled holes 1 and 3 and the fresh slot 4
    // have lived through one.
    const float ages[] = {0.5f, 0.25f, 0.5f, 0.25f, 0.25f};
    for (std::size_t j = 0; j < 5; ++j) {
        EXPECT_TRUE(rig.states[0].particles[j].alive) << j;
        EXPECT_EQ(rig.states[0].particles[j].age, ages[j]) << j;
    }
    EXPECT_EQ(rig.states[0].liveCount, 5u);
}

TEST(VFXSystemInstanceTest, TwoInstancesOfOneAssetProduceTheSameParticles) {
    VFXSystemAsset asset = MakeSparksVFXSystem();
    // Adds a module with random placement, so the agreement covers more than the preset's boxes.
    asset.emitters[0].modules.push_back(Module(T::SpawnSphereShell, {}, {}, 0.5f, 1.0f));
    Rig a(asset);
    Rig b(asset);
    for (int step = 0; step < 300; ++step) {
        const glm::vec3 position(std::sin(step * 0.1f), 0.0f, static_cast<float>(step) * 0.01f);
        a.sim.Update(kStep, position);
        b.sim.Update(kStep, position);
    }
    ExpectSameParticles(a.states[0].particles, b.states[0].particles);
    EXPECT_EQ(a.sim.rng, b.sim.rng);
    // Two empty pools would also compare equal, so the run must end with live particles.
    EXPECT_GT(a.states[0].liveCount, 0u);
}

TEST(VFXSystemInstanceTest, SubEmitterWithoutAValidOtherTargetDoesNothing) {
    // With two emitters, target 0 is the source itself, -1 and 2 lie outside the list, and 1 is
    // the one usable target.
    const struct {
        std::int32_t target;
        bool fires;
    } cases[] = {{0, false}, {-1, false}, {2, false}, {1, true}};
    for (const auto& c : cases) {
        VFXEmitterDesc source = Quiet(4, 0.3f);
        source.burstCount = 4.0f;
        source.modules = {SubEmitter(T::SubEmitterOnDeath, c.target, 1.0f, 3.0f)};
        // Sixteen slots hold even four deaths with the largest count, 4 x (1 + 3), so the target
        // pool cannot cut the expected sum short.
        Rig rig(Asset({source, Quiet(16)}));
        // The steps spawn the burst, kill it at age 0.5, and then show that the deaths do not fire
        // again.
        for (int step = 0; step < 3; ++step) {
            rig.sim.Update(0.25f, {});
        }
        // Each of the four deaths draws the extra count: 1 + trunc(u x 3).
        std::uint32_t expected = 0;
        std::mt19937 reference = Advanced(0);
        for (int death = 0; death < 4 && c.fires; ++death) {
            expected += 1 + static_cast<std::uint32_t>(VFXUniform(reference) * 3.0f);
        }
        EXPECT_EQ(rig.states[1].liveCount, expected) << c.target;
        // An event without a usable target must not draw either, or later random values of the
        // instance would shift.
        EXPECT_EQ(rig.sim.rng, Advanced(c.fires ? 4 : 0)) << c.target;
        EXPECT_EQ(rig.states[0].liveCount, 0u);
        EXPECT_EQ(rig.CountAlive(0), 0u) << "a sub-emitter never revives its own emitter";
    }
}

TEST(VFXSystemInstanceTest, SubEmitterCountsAreBoundedAndDrawOnlyForAnExtra) {
    std::mt19937 reference = Advanced(0);
    const std::uint32_t oneDrawOfTwo = static_cast<std::uint32_t>(VFXUniform(reference) * 2.0f);
    // Both parts are bounded by the target's four slots. A draw is taken when the extra is above
    // zero, which NaN is not, and also when the count alone already fills the pool, as in the row
    // with 1e30 twice. A negative count adds nothing and takes nothing away from the extra.
    const struct {
        float count;
        float extra;
        std::uint32_t spawned;
        unsigned draws;
    } cases[] = {
        {2.9f, 0.0f, 2, 0},
        {1e30f, 0.0f, 4, 0},
        {kInf, 0.0f, 4, 0},
        {kNaN, 0.0f, 0, 0},
        {-3.0f, 0.0f, 0, 0},
        {0.0f, 1e30f, 4, 1},
        {0.0f, kInf, 4, 1},
        {0.0f, kNaN, 0, 0},
        {0.0f, -2.0f, 0, 0},
        {1e30f, 1e30f, 4, 1},
        {-3.0f, 2.0f, oneDrawOfTwo, 1},
    };
    for (const auto& c : cases) {
        VFXEmitterDesc source = Quiet(1, 0.3f);
        source.burstCount = 1.0f;
        source.modules = {SubEmitter(T::SubEmitterOnDeath, 1, c.count, c.extra)};
        Rig rig(Asset({source, Quiet(4)}));
        // The first step spawns the single source particle and the second kills it, so exactly one
        // death event is measured.
        rig.sim.Update(0.25f, {});
        rig.sim.Update(0.25f, {});
        EXPECT_EQ(rig.states[1].liveCount, c.spawned) << c.count << " + " << c.extra;
        EXPECT_EQ(rig.sim.rng, Advanced(c.draws)) << c.count << " + " << c.extra;
    }
}

TEST(VFXSystemInstanceTest, KillingCollisionQueuesItsCollisionEventBeforeItsDeathEvent) {
    VFXEmitterDesc source = Quiet(1);
    source.burstCount = 1.0f;
    VFXModule color = Module(T::SpawnColor);
    color.colorA = {0.5f, 0.25f, 1.0f, 0.75f};
    // The death module comes first in module order; the queue order must not follow it.
    source.modules = {color, Module(T::SpawnVelocityBox, {0.0f, -10.0f, 0.0f}, {0.0f, -10.0f, 0.0f}),
                      SubEmitter(T::SubEmitterOnDeath, 1, 1.0f, 0.0f, {5.0f, 2.0f, 0.0f}),
                      SubEmitter(T::SubEmitterOnCollision, 1, 1.0f, 0.0f, {-1.0f, 1.0f, 0.0f}),
                      Module(T::CollidePlane, {}, {}, 0.9f, 0.0f)};
    Rig rig(Asset({source, Quiet(4)}));
    // At -10 units per second for 0.1 s the particle falls from y = 1 to the plane at y = 0, where
    // it collides and dies in the same step.
    rig.sim.Update(0.1f, {0.0f, 1.0f, 0.0f});

    // A dead slot keeps its last values until it is reused, which is why the position can still be
    // read here.
    const CPUParticle& dead = rig.states[0].particles[0];
    ASSERT_FALSE(dead.alive);
    EXPECT_TRUE(dead.collided);
    EXPECT_EQ(rig.states[0].liveCount, 0u);
    ASSERT_EQ(rig.states[1].liveCount, 2u);
    // Spawns take the first free slot, so slot order in the empty target pool shows the order in
    // which the events were handled.
    const CPUParticle& fromCollision = rig.states[1].particles[0];
    const CPUParticle& fromDeath = rig.states[1].particles[1];
    // Spawned at the source particle after every emitter stepped: not yet updated.
    for (const CPUParticle* p : {&fromCollision, &fromDeath}) {
        EXPECT_TRUE(p->alive);
        EXPECT_EQ(p->position, dead.position);
        EXPECT_EQ(p->age, 0.0f);
    }
    EXPECT_EQ(fromCollision.color, glm::vec4(1.0f));  // a negative share inherits nothing
    EXPECT_EQ(fromCollision.velocity, glm::vec3(0.0f, -10.0f, 0.0f));
    EXPECT_EQ(fromDeath.color, color.colorA);  // a share above 1 counts as 1
    // The velocity share is not capped at 1: a share of 2 doubles -10 to -20, while the
    // collision's share of 1 passes -10 on as it is.
    EXPECT_EQ(fromDeath.velocity, glm::vec3(0.0f, -20.0f, 0.0f));

    rig.sim.Update(0.1f, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(fromCollision.age, 0.1f);
    EXPECT_EQ(fromDeath.position, dead.position + glm::vec3(0.0f, -20.0f, 0.0f) * 0.1f);
}

TEST(VFXSystemInstanceTest, PausedInstanceFreezesEverything) {
    Rig rig(MakeSparksVFXSystem());
    // An odd number of steps leaves 15 particles and half a particle owed, so an accumulator that
    // moved during the pause would show.
    for (int step = 0; step < 31; ++step) {
        rig.sim.Update(kStep, {});
    }
    const std::vector<CPUParticle> before = rig.states[0].particles;
    const float time = rig.sim.time;
    const float accumulator = rig.sim.spawnRecords[0].spawnAccumulator;
    const std::mt19937 generator = rig.sim.rng;
    rig.sim.paused = true;
    for (int step = 0; step < 30; ++step) {
        // Another position and 30 steps, worth 15 spawns, would leave plain traces if any part of
        // the instance still ran.
        rig.sim.Update(kStep, {5.0f, 5.0f, 5.0f});
    }
    ExpectSameParticles(rig.states[0].particles, before);
    EXPECT_EQ(rig.sim.time, time);
    EXPECT_EQ(rig.sim.spawnRecords[0].spawnAccumulator, accumulator);
    EXPECT_EQ(rig.sim.rng, generator);
    EXPECT_EQ(rig.states[0].liveCount, 15u);

    rig.sim.paused = false;
    rig.sim.Update(kStep, {});
    EXPECT_EQ(rig.sim.time, time + kStep);
    // The half owed before the pause and the half from this step make one spawn.
    EXPECT_EQ(rig.states[0].liveCount, 16u);
}

TEST(VFXSystemInstanceTest, IdleInstanceDoesNothing) {
    // Without Attach there is no asset list to read, so Update has to return before it advances
    // the time.
    VFXSystemInstance unbound;
    unbound.Update(1.0f, {});
    EXPECT_EQ(unbound.time, 0.0f);

    Rig rig(MakeSparksVFXSystem());
    rig.sim.assetIndex = 1;  // a slot that does not exist
    rig.sim.Update(1.0f, {});
    EXPECT_EQ(rig.sim.time, 0.0f);
    EXPECT_EQ(rig.states[0].liveCount, 0u);
}

// One ribbon particle moving +0.5 along x per step of 0.5 s.
VFXEmitterDesc RibbonEmitter(std::uint32_t trailLength) {
    VFXEmitterDesc desc = Quiet(2);
    desc.kind = VFXRendererKind::Ribbon;
    desc.trailLength = trailLength;
    desc.burstCount = 1.0f;
    // Equal corners shrink the box to a single velocity, which makes the path exact.
    desc.modules = {Module(T::SpawnVelocityBox, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f})};
    return desc;
}

TEST(VFXSystemInstanceTest, RibbonTrailsKeepTheirClampedLengthOldestFirst) {
    // Lengths are clamped to 1 through 64, so 0 keeps one point and 65 or 100 keep 64. The last
    // row runs for fewer steps than its length and keeps what it has.
    const struct {
        std::uint32_t trailLength;
        int steps;
        std::size_t kept;
    } cases[] = {{3, 5, 3}, {0, 5, 1}, {1, 5, 1}, {100, 70, 64}, {64, 70, 64}, {65, 70, 64}, {8, 3, 3}};
    for (const auto& c : cases) {
        Rig rig(Asset({RibbonEmitter(c.trailLength), Quiet(2)}));
        ASSERT_EQ(rig.sim.trails.size(), 2u);
        ASSERT_EQ(rig.sim.trails[0].size(), 2u);  // one per slot
        EXPECT_TRUE(rig.sim.trails[1].empty()) << "only ribbons keep trails";
        for (int step = 0; step < c.steps; ++step) {
            rig.sim.Update(0.5f, {});
        }
        const std::vector<glm::vec3>& trail = rig.sim.trails[0][0];
        ASSERT_EQ(trail.size(), c.kept) << c.trailLength;
        for (std::size_t k = 0; k < trail.size(); ++k) {
            // The newest point is at 0.5 x steps and older ones lie 0.5 apart. For length 3 after
            // 5 steps this gives 1.5, 2.0 and 2.5.
            const float x = 0.5f * static_cast<float>(c.steps - static_cast<int>(c.kept) + 1 + static_cast<int>(k));
            EXPECT_EQ(trail[k], glm::vec3(x, 0.0f, 0.0f)) << c.trailLength << " point " << k;
        }
        // The burst fills slot 0 alone, so the second slot never records a point.
        EXPECT_TRUE(rig.sim.trails[0][1].empty());
    }
}

TEST(VFXSystemInstanceTest, ReusedSlotStartsAnEmptyTrail) {
    VFXEmitterDesc desc = RibbonEmitter(8);
    desc.burstCount = 0.0f;
    desc.spawnRate = 1.0f;
    desc.lifetime = 1.0f;
    desc.maxParticles = 1;
    Rig rig(Asset({desc}));
    rig.sim.Update(0.5f, {});  // nothing owed yet
    rig.sim.Update(0.5f, {});  // spawns into slot 0 and moves to 0.5
    rig.sim.Update(0.5f, {});  // moves to 1.0 and dies: its position is not recorded
    ASSERT_FALSE(rig.states[0].particles[0].alive);
    // Death leaves the trail as it was; it is emptied when a new particle takes the slot.
    EXPECT_EQ(rig.sim.trails[0][0], std::vector<glm::vec3>{glm::vec3(0.5f, 0.0f, 0.0f)});
    rig.sim.Update(0.5f, {10.0f, 0.0f, 0.0f});  // a new particle takes slot 0
    EXPECT_EQ(rig.sim.trails[0][0], std::vector<glm::vec3>{glm::vec3(10.5f, 0.0f, 0.0f)});
}

}  // namespace
}  // namespace kavo::rhi
