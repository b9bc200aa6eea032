// CPU cost of one cloth update: a 64 x 64 sheet (4,096 particles, its 8,064
// structural constraints, 8 passes) with its top row pinned, falling onto a
// sphere above a ground plane.
// - BM_ClothUpdateReference: the same arithmetic over the same particle and
//   constraint records in one plain function;
// - BM_ClothUpdate: ClothSystem::Update, reporting `ratio` = its CPU time
//   per update / the reference's, and `ms_per_update`.
// Each iteration restarts the sheet from the same state and runs kUpdates
// updates, so both sides see the same contacts.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/rigs/thread_cpu_time.h"
#include "engine/physics/cloth/cloth_system.h"

namespace {

using kavo::physics::ClothConstraint;
using kavo::physics::ClothParticle;
using kavo::physics::ClothPiece;
using kavo::physics::ClothPlaneCollider;
using kavo::physics::ClothSphereCollider;
using kavo::physics::ClothSystem;

constexpr std::uint32_t kSide = 64;
// 63 gaps of 0.05 make the sheet 3.15 wide on each side.
constexpr float kSpacing = 0.05f;
// At 60 steps per second, 30 updates simulate half a second of falling.
constexpr int kUpdates = 30;
constexpr float kDt = 1.0f / 60.0f;
const glm::vec3 kGravity(0.0f, -9.81f, 0.0f);
const glm::vec3 kWind(0.4f, 0.0f, 0.2f);

using kavo::bench::ThreadCpuSeconds;

ClothSystem MakeSheet() {
    ClothSystem system;
    ClothPiece piece;
    piece.width = kSide;
    piece.height = kSide;
    piece.stiffness = 0.9f;
    piece.damping = 0.01f;
    piece.iterations = 8;
    for (std::uint32_t r = 0; r < kSide; ++r) {
        for (std::uint32_t c = 0; c < kSide; ++c) {
            const glm::vec3 p(static_cast<float>(c) * kSpacing, 1.0f, static_cast<float>(r) * kSpacing);
            // Equal current and previous positions mean the sheet starts at rest, as velocity is
            // only the difference of the two. An inverse mass of 0 pins row 0.
            piece.particles.push_back(ClothParticle{p, p, glm::vec3(0.0f), r == 0 ? 0.0f : 1.0f});
        }
    }
    for (std::uint32_t r = 0; r < kSide; ++r) {
        for (std::uint32_t c = 0; c < kSide; ++c) {
            const std::uint32_t i = c + r * kSide;
            // Each particle links to its right and lower neighbours only, so no edge appears
            // twice: 2 x 64 x 63 = 8,064. The solver works through them in order, so a different
            // order here would change the result.
            if (c + 1 < kSide) {
                piece.constraints.push_back(ClothConstraint{i, i + 1, kSpacing});
            }
            if (r + 1 < kSide) {
                piece.constraints.push_back(ClothConstraint{i, i + kSide, kSpacing});
            }
        }
    }
    system.pieces.push_back(std::move(piece));
    // The centre of the sheet lies at 0.05 x 63 x 0.5 = 1.575. The sphere reaches up to 0.6 + 0.7
    // = 1.3 while the sheet starts at height 1, so particles within about 0.57 of the middle begin
    // inside it and meet the collider from the first update.
    const float middle = kSpacing * static_cast<float>(kSide - 1) * 0.5f;
    system.sphereColliders.push_back(ClothSphereCollider{glm::vec3(middle, 0.6f, middle), 0.7f});
    system.planeColliders.push_back(ClothPlaneCollider{glm::vec3(0.0f, 1.0f, 0.0f), 0.0f});
    return system;
}

// The whole update written out in one function over the same records.
void ReferenceUpdate(std::vector<ClothParticle>& particles, const std::vector<ClothConstraint>& constraints,
                     float stiffness, float damping, int iterations, const ClothSphereCollider& sphere,
                     const ClothPlaneCollider& plane, float dt, const glm::vec3& gravity, const glm::vec3& wind) {
    const float dt2 = dt * dt;
    // The share of the last step's displacement that carries on: 0.99 with the sheet's damping of
    // 0.01.
    const float keep = 1.0f - damping;
    for (ClothParticle& p : particles) {
        const float w = p.inverseMass;
        if (w > 0.0f) {
            // A Verlet step. Gravity is divided by w and multiplied by it again, so it accelerates
            // all free particles alike, while wind acts as a force and moves light particles more.
            // The w > 0 test keeps pinned particles out of the division.
            const glm::vec3 next = p.position + (gravity / w + wind) * w * dt2 + (p.position - p.previousPosition) * keep;
            p.previousPosition = p.position;
            p.position = next;
        }
    }
    // Corrections are written straight into the particles, so later constraints in a pass see the
    // earlier ones' results; further passes spread them across the sheet.
    for (int pass = 0; pass < iterations; ++pass) {
        for (const ClothConstraint& c : constraints) {
            ClothParticle& a = particles[c.a];
            ClothParticle& b = particles[c.b];
            const glm::vec3 delta = b.position - a.position;
            const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
            const float wsum = a.inverseMass + b.inverseMass;
            // Skips pairs too close to give a direction and pairs with both ends pinned, such as
            // the top row's 63 horizontal links. Either would divide by zero or nearly so.
            if (length < 0.0001f || wsum <= 0.0f) {
                continue;
            }
            // For length 0.06, rest 0.05 and stiffness 0.9, t is 0.01 / 0.06 x 0.9 = 0.15. Two
            // equal masses each move 0.075 of delta, or 0.0045, closing 0.009 of the 0.01 stretch.
            // A pinned end has weight 0, so the free one takes the whole correction.
            const float t = (length - c.restLength) / length * stiffness;
            a.position += delta * (t * a.inverseMass / wsum);
            b.position -= delta * (t * b.inverseMass / wsum);
        }
    }
    for (ClothParticle& p : particles) {
        if (p.inverseMass <= 0.0f) {
            continue;
        }
        const glm::vec3 d = p.position - sphere.centre;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Particles almost at the centre are left alone, as they have no usable direction to be
        // pushed in. Only position changes, so the push also enters the next update's velocity.
        if (distance > 0.001f && distance < sphere.radius) {
            p.position = sphere.centre + d / distance * sphere.radius;
        }
    }
    for (ClothParticle& p : particles) {
        if (p.inverseMass <= 0.0f) {
            continue;
        }
        // Signed distance from the plane, negative below it; this holds for a normal of unit
        // length. At s = -0.02 the particle is lifted by 0.02, back onto the surface.
        const float s = plane.normal.x * p.position.x + plane.normal.y * p.position.y + plane.normal.z * p.position.z -
                        plane.offset;
        if (s < 0.0f) {
            p.position -= plane.normal * s;
        }
    }
}

// Written by BM_ClothUpdateReference and read by BM_ClothUpdate. It stays 0 if the reference did
// not run, and then no ratio is reported.
double g_reference = 0.0;  // CPU seconds per update of the reference

void BM_ClothUpdateReference(benchmark::State& state) {
    const ClothSystem start = MakeSheet();
    const ClothPiece& piece = start.pieces[0];
    std::vector<ClothParticle> particles = piece.particles;
    double cpu = 0.0;
    std::int64_t updates = 0;
    for (auto _ : state) {
        // Restoring the state happens before the clock is read, so the copy is not charged to the
        // update.
        particles = piece.particles;
        const double begin = ThreadCpuSeconds();
        for (int u = 0; u < kUpdates; ++u) {
            ReferenceUpdate(particles, piece.constraints, piece.stiffness, piece.damping, piece.iterations,
                            start.sphereColliders[0], start.planeColliders[0], kDt, kGravity, kWind);
        }
        cpu += ThreadCpuSeconds() - begin;
        updates += kUpdates;
        benchmark::DoNotOptimize(particles.data());
    }
    g_reference = updates > 0 ? cpu / static_cast<double>(updates) : 0.0;
    state.counters["ms_per_update"] = g_reference * 1e3;
}
// Registered ahead of BM_ClothUpdate, as the ratio needs this result first.
BENCHMARK(BM_ClothUpdateReference)->Unit(benchmark::kMillisecond);

void BM_ClothUpdate(benchmark::State& state) {
    const ClothSystem start = MakeSheet();
    ClothSystem cloth = start;
    double cpu = 0.0;
    std::int64_t updates = 0;
    for (auto _ : state) {
        // Only the particles are put back; the pieces' constraints and the colliders stay as
        // copied from `start`.
        cloth.pieces[0].particles = start.pieces[0].particles;
        const double begin = ThreadCpuSeconds();
        for (int u = 0; u < kUpdates; ++u) {
            cloth.Update(kDt, kGravity, kWind);
        }
        cpu += ThreadCpuSeconds() - begin;
        updates += kUpdates;
        benchmark::DoNotOptimize(cloth.pieces[0].particles.data());
    }
    const double perUpdate = updates > 0 ? cpu / static_cast<double>(updates) : 0.0;
    state.counters["ms_per_update"] = perUpdate * 1e3;
    if (g_reference > 0.0) {
        state.counters["ratio"] = perUpdate / g_reference;
    }
}
BENCHMARK(BM_ClothUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
