// CPU cost of the gameplay systems over the ECS against the same arithmetic
// over plain arrays of the same records:
// - BM_<System>Reference: the body over a vector of Transforms and a vector
//   of components, 10,000 entities;
// - BM_<System>: the system's body over a world of 10,000 such entities,
//   reporting `ratio` = its CPU time per step / the reference's.
// Projectiles fly ballistic with lifetimes and ranges that never run out,
// doors swing so slowly that they never arrive, and pickups always bob, so
// every step does the full work on every entity.
// - BM_VisualScriptUpdate: "VisualScriptUpdate" for 1,000 entities sharing
//   one 16-node tick graph, reporting `us_per_step`.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "bench/rigs/thread_cpu_time.h"
#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/editor/visual_script_runtime.h"
#include "engine/editor/visual_script_system.h"
#include "engine/gameplay/door_system.h"
#include "engine/gameplay/pickup_visual_system.h"
#include "engine/gameplay/projectile_system.h"

namespace {

using kavo::Transform;
using namespace kavo::core;

constexpr int kEntities = 10000;
constexpr int kSteps = 20;  // steps per timed batch
constexpr float kDt = 1.0f / 60.0f;

using kavo::bench::ThreadCpuSeconds;

// The horizontal speed runs from 10 to 16 with i, so the entities do not all fly the same path.
// Kind must not be 1: ProjectileReference expires that kind on its first step.
Projectile MakeProjectile(int i) {
    Projectile p;
    p.kind = 0;
    p.velocity = {10.0f + static_cast<float>(i % 7), 5.0f, 1.0f};
    p.gravity = -9.81f;
    p.drag = 0.01f;
    p.lifetime = 1e9f;
    p.maxDistance = 1e30f;
    return p;
}

// Start angles of 0 to 44 degrees leave at least 46 to go. A step turns a door by 0.001 / 60,
// about 0.000017 degrees, so millions of steps would pass before the early exit for settled doors
// is taken.
Door MakeDoor(int i) {
    Door d;
    d.isOpen = true;
    d.openAngle = 90.0f;
    d.openSpeed = 0.001f;  // never arrives during the benchmark
    d.currentAngle = static_cast<float>(i % 45);
    return d;
}

// Reference bodies: the systems' arithmetic over plain arrays.
void ProjectileReference(std::vector<Transform>& transforms, std::vector<Projectile>& projectiles,
                         std::vector<std::size_t>& expired, float dt) {
    // Clearing keeps the vector's capacity, so collecting expired indices does not allocate again
    // on each step.
    expired.clear();
    for (std::size_t i = 0; i < projectiles.size(); ++i) {
        Projectile& p = projectiles[i];
        Transform& t = transforms[i];
        // A projectile that has gone inactive stays in the arrays, so it is listed again on every
        // later call.
        if (!p.active) {
            expired.push_back(i);
            continue;
        }
        p.age += dt;
        // The limits are tested after ageing but before moving, so a projectile that expires in
        // this step keeps its last position.
        if (p.age >= p.lifetime || p.distanceTravelled >= p.maxDistance || p.kind == 1) {
            p.active = false;
            expired.push_back(i);
            continue;
        }
        // Velocity is updated before position, so the move already includes this step's gravity
        // and drag. With drag 0.01 a step keeps 1 - 0.01 / 60, about 0.99983, of the velocity.
        p.velocity.y += p.gravity * dt;
        if (p.drag > 0.0f) {
            p.velocity *= 1.0f - p.drag * dt;
        }
        const glm::vec3 move = p.velocity * dt;
        t.position += move;
        p.distanceTravelled += glm::length(move);
        const float speed = glm::length(p.velocity);
        // Below this speed the heading is poorly defined and the division could blow up, so the
        // last rotation is kept.
        if (speed > 0.1f) {
            t.rotation = glm::quatLookAtLH(p.velocity / speed, glm::vec3(0.0f, 1.0f, 0.0f));
        }
    }
}

void DoorReference(std::vector<Transform>& transforms, std::vector<Door>& doors, float dt) {
    for (std::size_t i = 0; i < doors.size(); ++i) {
        Door& d = doors[i];
        const float target = d.isOpen ? d.openAngle : 0.0f;
        const float remaining = target - d.currentAngle;
        // A door within 0.1 degrees of its target counts as settled and is skipped, which also
        // leaves its transform untouched.
        if (std::fabs(remaining) <= 0.1f) {
            continue;
        }
        const float swing = d.openSpeed * dt;
        // Lands exactly on the target when the step would pass it: with 1 degree left and a swing
        // of 3 the angle becomes the target, while with 5 left it moves by 3. The sign of
        // `remaining` lets the same line open and close.
        d.currentAngle = std::fabs(remaining) < swing ? target : d.currentAngle + (remaining > 0.0f ? swing : -swing);
        // A rotation quaternion takes half the angle, in radians: 90 degrees gives about 0.785, so
        // both cosine and sine are about 0.707. The hinge axis must have unit length for the
        // result to be a pure rotation.
        const float half = d.currentAngle * 3.14159f / 180.0f * 0.5f;
        const float s = std::sin(half);
        transforms[i].rotation = glm::quat(std::cos(half), d.hingeAxis.x * s, d.hingeAxis.y * s, d.hingeAxis.z * s);
    }
}

// Time shared by all pickups and kept between calls, so the bobbing continues smoothly over steps
// and iterations.
float g_referenceClock = 0.0f;

void PickupReference(std::vector<Transform>& transforms, std::vector<Pickup>& pickups, float dt) {
    g_referenceClock += dt;
    const float now = g_referenceClock;
    for (std::size_t i = 0; i < pickups.size(); ++i) {
        const Pickup& p = pickups[i];
        if (p.collected) {
            continue;
        }
        Transform& t = transforms[i];
        // The sine is scaled by dt and added up, so bobHeight acts as the peak vertical speed, not
        // as the largest offset from the starting height.
        t.position.y += std::sin(now * p.bobSpeed) * p.bobHeight * dt;
        // The turn for this step alone, about the y axis. Multiplying it in from the left adds it
        // to the rotation so far, about the world's axis and not the pickup's own.
        const float half = p.spinSpeed * 3.14159f / 180.0f * dt * 0.5f;
        t.rotation = glm::quat(std::cos(half), 0.0f, std::sin(half), 0.0f) * t.rotation;
    }
}

// The values double as indices into g_reference, so they must stay 0 to 2 and match its size.
enum Which { kProjectiles = 0, kDoors = 1, kPickups = 2 };
// CPU seconds per step of each reference, left by BM_Reference for BM_System. An entry of 0 means
// that reference has not run, and the ratio is then omitted.
double g_reference[3] = {};

void BM_Reference(benchmark::State& state, Which which) {
    std::vector<Transform> transforms(kEntities);
    std::vector<Projectile> projectiles;
    std::vector<Door> doors;
    std::vector<Pickup> pickups(kEntities);
    std::vector<std::size_t> expired;
    // The projectiles and doors come from the same makers as BM_System's, and pickups are
    // default-built on both sides, so both work on equal records.
    for (int i = 0; i < kEntities; ++i) {
        projectiles.push_back(MakeProjectile(i));
        doors.push_back(MakeDoor(i));
    }
    double cpu = 0.0;
    std::int64_t steps = 0;
    // The state carries over from one iteration to the next. That is fine here because the chosen
    // limits keep each step's work the same.
    for (auto _ : state) {
        const double begin = ThreadCpuSeconds();
        for (int s = 0; s < kSteps; ++s) {
            if (which == kProjectiles) {
                ProjectileReference(transforms, projectiles, expired, kDt);
            } else if (which == kDoors) {
                DoorReference(transforms, doors, kDt);
            } else {
                PickupReference(transforms, pickups, kDt);
            }
        }
        cpu += ThreadCpuSeconds() - begin;
        steps += kSteps;
        benchmark::DoNotOptimize(transforms.data());
        benchmark::ClobberMemory();
    }
    g_reference[which] = steps > 0 ? cpu / static_cast<double>(steps) : 0.0;
    state.counters["us_per_step"] = g_reference[which] * 1e6;
}

// Each entity gets a Transform and just the one component its system works on. The system's tick
// is called directly, so no scheduling is part of the time.
void BM_System(benchmark::State& state, Which which) {
    World world;
    for (int i = 0; i < kEntities; ++i) {
        const kavo::EntityID id = world.CreateEntity();
        world.AddComponent(id, Transform{});
        if (which == kProjectiles) {
            world.AddComponent(id, MakeProjectile(i));
        } else if (which == kDoors) {
            world.AddComponent(id, MakeDoor(i));
        } else {
            world.AddComponent(id, Pickup{});
        }
    }
    const SystemDescriptor system = which == kProjectiles ? kavo::gameplay::MakeProjectileSystem()
                                    : which == kDoors     ? kavo::gameplay::MakeDoorSystem()
                                                          : kavo::gameplay::MakePickupVisualSystem();
    double cpu = 0.0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        const double begin = ThreadCpuSeconds();
        for (int s = 0; s < kSteps; ++s) {
            system.tick(world, kDt);
        }
        cpu += ThreadCpuSeconds() - begin;
        steps += kSteps;
        benchmark::ClobberMemory();
    }
    const double perStep = steps > 0 ? cpu / static_cast<double>(steps) : 0.0;
    state.counters["us_per_step"] = perStep * 1e6;
    if (g_reference[which] > 0.0) {
        state.counters["ratio"] = perStep / g_reference[which];
    }
}

// Benchmarks run in the order they are registered, so each reference stands before the system that
// divides by its result.
BENCHMARK_CAPTURE(BM_Reference, ProjectileReference, kProjectiles)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_System, ProjectileSystem, kProjectiles)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Reference, DoorReference, kDoors)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_System, DoorSystem, kDoors)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Reference, PickupReference, kPickups)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_System, PickupVisualSystem, kPickups)->Unit(benchmark::kMicrosecond);

// A 16-node tick graph: count, move, then branch on the count into one of
// two computed variables.
std::unique_ptr<kavo::editor::VisualScriptGraph> MakeTickGraph() {
    using kavo::editor::VisualScriptValue;
    auto g = std::make_unique<kavo::editor::VisualScriptGraph>();
    const auto node = [&](std::uint32_t id, std::uint8_t kind) {
        // Pin ids derive from the node id: inputs at id * 10 to id * 10 + 2, outputs at + 5 and +
        // 6. Node 8 has inputs 80, 81, 82 and outputs 85, 86. The offsets stay below 10, so pins
        // of different nodes cannot clash.
        g->nodes.push_back({id, {{id * 10}, {id * 10 + 1}, {id * 10 + 2}}, {{id * 10 + 5}, {id * 10 + 6}}});
        g->nodeKinds[id] = kind;
    };
    // Links output `out` (0 or 1) to the target's first input: flow(8, 1, 14) joins pin 86 to pin
    // 140.
    const auto flow = [&](std::uint32_t from, std::uint32_t out, std::uint32_t to) {
        g->links.push_back({from, from * 10 + 5 + out, to, to * 10});
    };
    // Links the source's first output to input `in`, which is 1 or 2 where input 0 already takes a
    // flow link: data(5, 2, 1) joins pin 55 to pin 21.
    const auto data = [&](std::uint32_t from, std::uint32_t to, std::uint32_t in) {
        g->links.push_back({from, from * 10 + 5, to, to * 10 + in});
    };
    node(1, 0);
    node(2, 16);
    g->texts[2] = "n";
    node(3, 17);
    g->texts[3] = "n";
    node(4, 32);
    g->constants[4] = VisualScriptValue::MakeFloat(1.0f);
    node(5, 18);
    node(6, 12);
    node(7, 34);
    g->constants[7] = VisualScriptValue::MakeVec3({0.1f, 0.0f, 0.0f});
    node(8, 6);
    node(9, 26);
    node(10, 32);
    g->constants[10] = VisualScriptValue::MakeFloat(100.0f);
    node(11, 16);
    g->texts[11] = "m";
    node(12, 20);
    node(13, 32);
    g->constants[13] = VisualScriptValue::MakeFloat(0.5f);
    node(14, 16);
    g->texts[14] = "m";
    node(15, 19);
    node(16, 11);
    // Control runs 1, 2, 6, 8 and then splits: the first output of node 8 leads to 11, the second
    // to 14.
    flow(1, 0, 2);
    flow(2, 0, 6);
    flow(6, 0, 8);
    flow(8, 0, 11);
    flow(8, 1, 14);
    // Node 5 combines node 3, which carries the same text as node 2, with the constant 1 and feeds
    // node 2: this is the count kept from tick to tick.
    data(3, 5, 0);
    data(4, 5, 1);
    data(5, 2, 1);
    data(7, 6, 1);
    // Node 9 takes the count and the constant 100, and its result decides the branch at node 8.
    data(3, 9, 0);
    data(10, 9, 1);
    data(9, 8, 1);
    // Each branch has its own computation on the count, 12 with the constant 0.5 and 15 with node
    // 4's constant 1. Both end in nodes that carry the text "m".
    data(3, 12, 0);
    data(13, 12, 1);
    data(12, 11, 1);
    data(3, 15, 0);
    data(4, 15, 1);
    data(15, 14, 1);
    return g;
}

void BM_VisualScriptUpdate(benchmark::State& state) {
    World world;
    kavo::editor::VisualScriptRuntime runtime;
    const std::int32_t slot = runtime.AddInstance(MakeTickGraph());
    // All 1,000 components hold the same slot, so a single graph instance serves every entity.
    for (int i = 0; i < 1000; ++i) {
        const kavo::EntityID id = world.CreateEntity();
        world.AddComponent(id, Transform{});
        VisualScriptComponent component;
        component.graphIndex = slot;
        world.AddComponent(id, component);
    }
    const SystemDescriptor system = kavo::editor::visual_script_system::MakeSystem(runtime);
    double cpu = 0.0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        const double begin = ThreadCpuSeconds();
        // One tick per pair of clock readings is enough here, since it covers 1,000 entities and
        // so outweighs the cost of reading the clock.
        system.tick(world, kDt);
        cpu += ThreadCpuSeconds() - begin;
        ++steps;
    }
    state.counters["us_per_step"] = steps > 0 ? cpu / static_cast<double>(steps) * 1e6 : 0.0;
}
BENCHMARK(BM_VisualScriptUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
