// CPU particle simulation.
//
// BM_VFXUpdate: one VFXSystemInstance::Update of an instance whose single
// emitter keeps 4,096 particles alive (spawn position and velocity boxes,
// Gravity, Drag, ColorOverLife, SizeOverLife, CurlNoise), per iteration.
// BM_VFXUpdateReference, run just before it: the same arithmetic over a
// plain array of the same particles with the parameters written into the
// loop, no module dispatch. BM_VFXUpdate reports `ratio` = its CPU time per
// step / the reference's (goal: at most 1.5). The setup checks once that
// both produce bit-identical particles, so the two do the same work.
//
// BM_ParticleUpdate: one step of the "ParticleUpdate" system over one
// emitter whose pool keeps 10,000 particles alive, with the engine's two
// global forces (wind 2 along +x, turbulence 0.5 at frequency 2 with 2
// octaves), gravity, linear drag and colour and size over life.
// BM_ParticleUpdateReference, run just before it: the same arithmetic over a
// plain array with the constants written into the loop. BM_ParticleUpdate
// reports `ratio` likewise (goal: at most 1.3), after the same bit-identity
// check.
//
// BM_DrawVFXSprites: the CPU side of Renderer::DrawVFXSystem for one Sprite
// emitter with 10,922 live particles (the 65,532 vertices built and written
// into the frame slot's region of the mapped particle vertex buffer, and the
// draw recorded), in a frame of a 64x64 window (its own Xvfb without a
// display). BM_DrawVFXSpritesReference, run just before it: the same
// vertices written from a plain array of positions, colours and sizes into
// the same region, in a frame likewise (begin and end are not timed). BM_DrawVFXSprites reports `ratio` (goal: at most 1.3),
// after a check that both leave the same bytes in the region.
//
// Run: build/release/bin/bench_particles [--benchmark_repetitions=5]

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/common.hpp>

#include "bench/rigs/thread_cpu_time.h"
#include "bench/rigs/windowed_renderer_rig.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/particles/particle_force_manager.h"
#include "engine/rhi/particles/particle_manager.h"
#include "engine/rhi/particles/particle_system.h"
#include "engine/rhi/particles/vfx/vfx_curl_noise.h"
#include "engine/rhi/particles/vfx/vfx_manager.h"
#include "engine/rhi/private/particles/sprite_vertex.h"
#include "engine/rhi/private/particles/vfx_sprite_batch.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace {

using namespace kavo::rhi;

constexpr std::uint32_t kParticles = 4096;
constexpr float kDt = 1.0f / 60.0f;
constexpr glm::vec4 kColorFrom(1.0f, 0.85f, 0.25f, 1.0f);
constexpr glm::vec4 kColorTo(1.0f, 0.2f, 0.1f, 0.0f);
constexpr glm::vec3 kNoiseOffset(0.5f, 0.0f, 0.25f);

double g_referenceSecondsPerStep = 0.0;

using kavo::bench::ReportedSecondsPerRun;
using kavo::bench::ThreadCpuSeconds;

VFXModule Module(VFXModuleType type) {
    VFXModule m;
    m.type = type;
    return m;
}

// Every particle comes from the one-time burst and outlives the run, so each
// step updates exactly 4,096 of them.
VFXSystemAsset MakeBenchAsset() {
    VFXEmitterDesc e;
    e.name = "Bench";
    e.maxParticles = kParticles;
    e.spawnRate = 0.0f;
    e.burstCount = static_cast<float>(kParticles);
    e.lifetime = 1.0e6f;
    VFXModule position = Module(VFXModuleType::SpawnPositionBox);
    position.vectorA = {-2.0f, 0.0f, -2.0f};
    position.vectorB = {2.0f, 1.0f, 2.0f};
    VFXModule velocity = Module(VFXModuleType::SpawnVelocityBox);
    velocity.vectorA = {-1.5f, 1.5f, -1.5f};
    velocity.vectorB = {1.5f, 4.0f, 1.5f};
    VFXModule gravity = Module(VFXModuleType::Gravity);
    gravity.scalarA = -6.0f;
    VFXModule drag = Module(VFXModuleType::Drag);
    drag.scalarA = 0.5f;
    VFXModule fade = Module(VFXModuleType::ColorOverLife);
    fade.colorA = kColorFrom;
    fade.colorB = kColorTo;
    VFXModule shrink = Module(VFXModuleType::SizeOverLife);
    shrink.scalarA = 0.25f;
    shrink.scalarB = 0.0f;
    VFXModule noise = Module(VFXModuleType::CurlNoise);
    noise.vectorA = kNoiseOffset;
    noise.scalarA = 2.0f;
    noise.scalarB = 0.5f;
    e.modules = {position, velocity, gravity, drag, fade, shrink, noise};
    VFXSystemAsset asset;
    asset.emitters.push_back(e);
    return asset;
}

// The emitter's update written out for its known modules.
void ReferenceStep(std::vector<CPUParticle>& particles, float dt) {
    for (CPUParticle& p : particles) {
        if (!p.alive) {
            continue;
        }
        p.collided = 0;
        const float t = p.lifetime <= 0.0001f ? 1.0f : std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        p.velocity.y += -6.0f * dt;
        p.velocity *= std::clamp(1.0f - 0.5f * dt, 0.0f, 1.0f);
        p.color = glm::mix(kColorFrom, kColorTo, t);
        p.size = glm::mix(0.25f, 0.0f, t);
        p.velocity += CurlNoise(p.position + kNoiseOffset, 0.5f) * 2.0f * dt;
        p.position += p.velocity * dt;
        p.age += dt;
        if (p.age >= p.lifetime) {
            p.alive = 0;
        }
    }
}

// A manager with one instance whose burst has fired.
struct BenchInstance {
    VFXManager vfx;
    BenchInstance() {
        vfx.AddAsset(MakeBenchAsset());
        (void)vfx.CreateInstance(0, {0.0f, 1.0f, 0.0f});
        vfx.instances[0].simulation->Update(kDt, vfx.instances[0].position);
    }
    VFXSystemInstance& Sim() { return *vfx.instances[0].simulation; }
    std::vector<CPUParticle>& Particles() { return (*vfx.instances[0].emitterStates)[0].particles; }
};

bool SameParticles(const std::vector<CPUParticle>& a, const std::vector<CPUParticle>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i].position, &b[i].position, sizeof(glm::vec3)) != 0 ||
            std::memcmp(&a[i].velocity, &b[i].velocity, sizeof(glm::vec3)) != 0 ||
            std::memcmp(&a[i].color, &b[i].color, sizeof(glm::vec4)) != 0 || a[i].size != b[i].size ||
            a[i].age != b[i].age || a[i].alive != b[i].alive) {
            return false;
        }
    }
    return true;
}

// Thread CPU seconds per step over the benchmark's iterations, only `step`
// timed; after each step the particles it wrote (`written`) stay observable.
// Counts `particlesPerStep` items a step.
template <typename Step, typename Written>
double SecondsPerStep(benchmark::State& state, std::uint32_t particlesPerStep, Step&& step, Written&& written) {
    double seconds = 0.0;
    std::size_t steps = 0;
    for (auto _ : state) {
        const double begin = ThreadCpuSeconds();
        step();
        seconds += ThreadCpuSeconds() - begin;
        ++steps;
        benchmark::DoNotOptimize(written());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(steps * particlesPerStep));
    return seconds / static_cast<double>(steps);
}

void BM_VFXUpdateReference(benchmark::State& state) {
    BenchInstance setup;
    std::vector<CPUParticle> particles = setup.Particles();
    // The check: 30 steps of each give the same particles.
    {
        BenchInstance check;
        std::vector<CPUParticle> plain = check.Particles();
        for (int i = 0; i < 30; ++i) {
            check.Sim().Update(kDt, check.vfx.instances[0].position);
            ReferenceStep(plain, kDt);
        }
        if (check.vfx.instances[0].emitterStates->at(0).liveCount != kParticles ||
            !SameParticles(plain, check.Particles())) {
            state.SkipWithError("the reference does not compute what the instance computes");
            return;
        }
    }
    g_referenceSecondsPerStep = SecondsPerStep(
        state, kParticles, [&] { ReferenceStep(particles, kDt); }, [&] { return particles.data(); });
}
BENCHMARK(BM_VFXUpdateReference)->Unit(benchmark::kMicrosecond);

void BM_VFXUpdate(benchmark::State& state) {
    BenchInstance setup;
    VFXSystemInstance& sim = setup.Sim();
    const glm::vec3 position = setup.vfx.instances[0].position;
    const double perStep = SecondsPerStep(
        state, kParticles, [&] { sim.Update(kDt, position); }, [&] { return setup.Particles().data(); });
    state.counters["live"] = static_cast<double>(setup.vfx.instances[0].emitterStates->at(0).liveCount);
    if (g_referenceSecondsPerStep > 0.0) {
        state.counters["ratio"] = perStep / g_referenceSecondsPerStep;
    }
}
BENCHMARK(BM_VFXUpdate)->Unit(benchmark::kMicrosecond);

constexpr std::uint32_t kPoolParticles = 10000;
constexpr glm::vec4 kPoolColorFrom(1.0f, 0.8f, 0.2f, 1.0f);
constexpr glm::vec4 kPoolColorTo(1.0f, 0.2f, 0.0f, 0.0f);
double g_poolReferenceSecondsPerStep = 0.0;

// A world with one emitter entity over a pool that one spawn step has filled
// and that no particle leaves during the run; the engine's two forces.
struct BenchPool {
    kavo::core::World world;
    ParticleManager particles;
    ParticleForceManager forces;
    BenchPool() {
        particles.AddPool(kPoolParticles);
        particles.pools[0].spawnAccumulator = static_cast<float>(kPoolParticles);
        kavo::core::ParticleEmitter emitter;  // gravity -2, drag 0.5, default colours and sizes
        emitter.spawnRate = 0.0f;
        emitter.lifetime = 1.0e6f;
        emitter.velocityMin = {-1.5f, 1.0f, -1.5f};
        emitter.velocityMax = {1.5f, 4.0f, 1.5f};
        const kavo::EntityID e = world.CreateEntity();
        kavo::Transform t;
        t.position = {0.0f, 1.0f, 0.0f};
        world.AddComponent(e, t);
        world.AddComponent(e, emitter);
        ParticleForce wind;
        wind.strength = 2.0f;
        forces.AddForce(wind);
        ParticleForce turbulence;
        turbulence.kind = ParticleForceKind::Turbulence;
        turbulence.strength = 0.5f;
        turbulence.frequency = 2.0f;
        turbulence.octaves = 2;
        forces.AddForce(turbulence);
        Step();
    }
    void Step() { particle_system::Run(world, particles, &forces, kDt); }
    std::vector<CPUParticle>& Particles() { return particles.pools[0].particles; }
};

// The pool's update written out for the emitter's values and the two forces.
void PoolReferenceStep(std::vector<CPUParticle>& particles, float dt) {
    const float dragFactor = std::max(0.0f, 1.0f - 0.5f * dt);
    for (CPUParticle& p : particles) {
        if (!p.alive) {
            continue;
        }
        p.age += dt;
        if (p.age >= p.lifetime) {
            p.alive = 0;
            continue;
        }
        p.velocity.y += -2.0f * dt;
        p.velocity *= dragFactor;
        p.velocity += 2.0f * glm::vec3(1.0f, 0.0f, 0.0f) * dt;
        const glm::vec3 q = p.position;
        const float a = p.age;
        float f = 2.0f;
        glm::vec3 n(std::sin(2.0f * a + f * q.y) * std::cos(1.3f * f * q.z),
                    std::sin(0.7f * f * q.z + 1.5f * a) * std::cos(1.1f * f * q.x),
                    std::sin(0.9f * f * q.x + 1.8f * a) * std::cos(1.2f * f * q.y));
        f *= 2.0f;
        n += 0.5f * glm::vec3(std::sin(f * q.y), std::sin(f * q.z), std::sin(f * q.x));
        p.velocity += 0.5f * n * dt;
        p.position += p.velocity * dt;
        const float t = p.age / p.lifetime;
        p.color = glm::mix(kPoolColorFrom, kPoolColorTo, t);
        p.size = glm::mix(0.3f, 0.0f, t);
    }
}

void BM_ParticleUpdateReference(benchmark::State& state) {
    BenchPool setup;
    std::vector<CPUParticle> particles = setup.Particles();
    {
        BenchPool check;
        std::vector<CPUParticle> plain = check.Particles();
        for (int i = 0; i < 30; ++i) {
            check.Step();
            PoolReferenceStep(plain, kDt);
        }
        if (check.particles.pools[0].liveCount != kPoolParticles || !SameParticles(plain, check.Particles())) {
            state.SkipWithError("the reference does not compute what the particle system computes");
            return;
        }
    }
    g_poolReferenceSecondsPerStep = SecondsPerStep(
        state, kPoolParticles, [&] { PoolReferenceStep(particles, kDt); }, [&] { return particles.data(); });
}
BENCHMARK(BM_ParticleUpdateReference)->Unit(benchmark::kMicrosecond);

void BM_ParticleUpdate(benchmark::State& state) {
    BenchPool setup;
    const double perStep = SecondsPerStep(
        state, kPoolParticles, [&] { setup.Step(); }, [&] { return setup.Particles().data(); });
    state.counters["live"] = static_cast<double>(setup.particles.pools[0].liveCount);
    if (g_poolReferenceSecondsPerStep > 0.0) {
        state.counters["ratio"] = perStep / g_poolReferenceSecondsPerStep;
    }
}
BENCHMARK(BM_ParticleUpdate)->Unit(benchmark::kMicrosecond);

// --- VFX sprite draw -------------------------------------------------------------

constexpr std::uint32_t kSpriteParticles = 10922;
double g_spriteReferenceSeconds = 0.0;

Renderer* DrawRenderer(benchmark::State& state) {
    auto* rig = kavo::bench::SharedRig<kavo::bench::WindowedRendererRig>(
        state, "the particle pipeline (no Vulkan device or surface)", [](kavo::bench::WindowedRendererRig& r) {
            return r.Start("bench particles", 64, 64, 256) && r.renderer->vfxSprites->VertexMapping() != nullptr;
        });
    return rig != nullptr ? rig->renderer.get() : nullptr;
}

/// One Sprite emitter whose pool of 10,922 slots is all alive. The sprites
/// sit behind the camera, so the GPU clips them instead of shading them.
struct SpriteInstance {
    VFXAssetSlot asset;
    std::vector<VFXEmitterState> states;

    SpriteInstance() {
        VFXEmitterDesc desc;
        desc.kind = VFXRendererKind::Sprite;
        desc.maxParticles = kSpriteParticles;
        asset.asset.emitters.push_back(desc);
        asset.alive = true;
        VFXEmitterState state;
        state.particles.resize(kSpriteParticles);
        for (std::uint32_t i = 0; i < kSpriteParticles; ++i) {
            CPUParticle& p = state.particles[i];
            p.position = glm::vec3(static_cast<float>(i % 100) * 0.1f, static_cast<float>(i / 100) * 0.1f, -50.0f);
            p.color = glm::vec4(1.0f, 0.5f + static_cast<float>(i % 7) * 0.05f, 0.25f, 1.0f);
            p.size = 0.1f + static_cast<float>(i % 5) * 0.01f;
            p.alive = 1;
        }
        state.liveCount = kSpriteParticles;
        states.push_back(std::move(state));
    }
};

/// The reference's plain input: the same particles' position, colour and size.
struct PlainSprite {
    glm::vec3 position;
    glm::vec4 color;
    float size;
};

void WritePlainSprites(const std::vector<PlainSprite>& sprites, SpriteVertex* out) {
    constexpr glm::vec2 corners[6] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    constexpr glm::vec2 uvs[6] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (const PlainSprite& s : sprites) {
        for (int k = 0; k < 6; ++k) {
            out->center = s.position;
            out->corner = corners[k];
            out->uv = uvs[k];
            out->color = s.color;
            out->size = s.size;
            ++out;
        }
    }
}

/// One frame with one DrawVFXSystem call; returns its CPU seconds.
double DrawSpritesOnce(Renderer& r, const SpriteInstance& instance) {
    r.BeginFrame();
    const double begin = ThreadCpuSeconds();
    r.DrawVFXSystem(instance.asset, instance.states, glm::mat4(1.0f), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0),
                    glm::vec3(0.0f), nullptr);
    const double seconds = ThreadCpuSeconds() - begin;
    r.EndFrame();
    return seconds;
}

void BM_DrawVFXSpritesReference(benchmark::State& state) {
    Renderer* r = DrawRenderer(state);
    if (r == nullptr) {
        return;
    }
    const SpriteInstance instance;
    std::vector<PlainSprite> plain;
    for (const CPUParticle& p : instance.states[0].particles) {
        plain.push_back({p.position, p.color, p.size});
    }
    // Both write the same bytes: the draw's region after one frame, and the
    // reference's output.
    const std::uint32_t slot = r->frameIndex;
    (void)DrawSpritesOnce(*r, instance);
    if (r->vfxSprites->Draws().size() != 1 || r->vfxSprites->Draws()[0].vertexCount != kSpriteParticles * 6) {
        state.SkipWithError("DrawVFXSystem did not draw the 10,922 sprites");
        return;
    }
    std::vector<SpriteVertex> expected(kSpriteParticles * 6);
    WritePlainSprites(plain, expected.data());
    auto* region = static_cast<SpriteVertex*>(r->vfxSprites->VertexMapping()) + slot * kMaxSpriteVertices;
    if (std::memcmp(expected.data(), region, expected.size() * sizeof(SpriteVertex)) != 0) {
        state.SkipWithError("the reference does not write what DrawVFXSystem writes");
        return;
    }
    // Each write goes into the current frame slot's region of an open frame,
    // between the same frame begin and end as the measured side's, so both
    // find the caches as a frame leaves them.
    double seconds = 0.0;
    std::size_t runs = 0;
    for (auto _ : state) {
        r->BeginFrame();
        auto* frameRegion =
            static_cast<SpriteVertex*>(r->vfxSprites->VertexMapping()) + r->frameIndex * kMaxSpriteVertices;
        const double begin = ThreadCpuSeconds();
        WritePlainSprites(plain, frameRegion);
        seconds += ThreadCpuSeconds() - begin;
        ++runs;
        benchmark::ClobberMemory();
        r->EndFrame();
    }
    g_spriteReferenceSeconds = seconds / static_cast<double>(runs);
    state.counters["cpu_us"] = g_spriteReferenceSeconds * 1e6;
}
BENCHMARK(BM_DrawVFXSpritesReference)->Unit(benchmark::kMicrosecond);

void BM_DrawVFXSprites(benchmark::State& state) {
    Renderer* r = DrawRenderer(state);
    if (r == nullptr) {
        return;
    }
    const SpriteInstance instance;
    const double perRun = ReportedSecondsPerRun(state, [&] { return DrawSpritesOnce(*r, instance); });
    state.counters["cpu_us"] = perRun * 1e6;
    if (g_spriteReferenceSeconds > 0.0) {
        state.counters["ratio"] = perRun / g_spriteReferenceSeconds;
    }
}
BENCHMARK(BM_DrawVFXSprites)->Unit(benchmark::kMicrosecond);

}  // namespace
