// The engine's particle and decal steps, brought up in process (in a child
// run beside a private copy of this executable): a windowed engine hands the
// three managers to the game module, starts with its two global forces, makes
// the first follow the weather's wind, steps the module's emitter and ages
// its decal every frame; a headless one has none of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/app/engine.h"
#include "engine/app/game_context.h"
#include "engine/app/game_module_registry.h"
#include "engine/app/world/weather_system.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/particles/decals/decal_manager.h"
#include "engine/rhi/particles/particle_force_manager.h"
#include "engine/rhi/particles/particle_manager.h"
#include "tests/app/world/module_engine_run.h"
#include "tests/app/world/world_systems.h"
#include "tests/common/child_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::app {
namespace {

constexpr int kObservedFrame = 5;

struct Observation {
    bool initialized = false;
    bool anyManager = false;
    std::uint32_t forceCount = 0;
    rhi::ParticleForce startWind;
    rhi::ParticleForce startTurbulence;
    rhi::ParticleForce windAtFrame;  // force 0 as frame kObservedFrame begins
    float decalAge = -1.0f;
    std::uint32_t liveParticles = 0;
};
Observation g_seen;

// Sets a wind of its own, adds a decal with a long lifetime and an emitter
// with a pool, then watches them.
class ParticleModule : public IGameModule {
public:
    bool Initialize(const GameContext& context) override {
        g_seen.initialized = true;
        g_seen.anyManager = context.particles || context.particleForces || context.decals;
        m_quit = context.requestQuit;
        if (!context.particles || !context.particleForces || !context.decals) {
            return true;
        }
        m_forces = context.particleForces;
        m_decals = context.decals;
        m_particles = context.particles;
        g_seen.forceCount = m_forces->GetForceCount();
        g_seen.startWind = m_forces->forces.at(0);
        g_seen.startTurbulence = m_forces->forces.at(1);
        context.weather->current.windStrength = 8.0f;
        context.weather->current.windDirX = 0.0f;
        context.weather->current.windDirZ = 1.0f;

        rhi::DecalEntry decal;
        decal.lifetime = 1000.0f;
        m_decals->entries.push_back(decal);

        const std::uint32_t pool = m_particles->AddPool(64);
        const EntityID e = context.world->CreateEntity();
        context.world->AddComponent(e, Transform{});
        core::ParticleEmitter emitter;
        emitter.emitterIndex = pool;
        emitter.spawnRate = 60.0f;
        emitter.lifetime = 100.0f;
        context.world->AddComponent(e, emitter);
        return true;
    }
    void FixedUpdate(double) override {}
    void Update() override {
        if (++m_frames != kObservedFrame || m_forces == nullptr) {
            return;
        }
        g_seen.windAtFrame = m_forces->forces[0];
        g_seen.decalAge = m_decals->entries.at(0).age;
        g_seen.liveParticles = m_particles->pools[0].liveCount;
        m_quit(0);
    }
    void Shutdown() override {}

private:
    rhi::ParticleForceManager* m_forces = nullptr;
    rhi::DecalManager* m_decals = nullptr;
    rhi::ParticleManager* m_particles = nullptr;
    int m_frames = 0;
    std::function<void(int)> m_quit;
};

void RunEngine(std::vector<std::string> args) {
    test_support::RunModuleEngine<ParticleModule>(
        "ParticleModule", "p/particles.kavoproj", std::move(args), [](Engine& engine) {
            ASSERT_TRUE(g_seen.initialized);
            EXPECT_EQ(test_support::HasSystemAt(*engine.GetWorld(), "ParticleUpdate", 1, 50), g_seen.anyManager);
        });
}

std::string RunInChild(const test::TempDir& dir, std::vector<std::string> env = {}) {
    return test::RunModuleProjectInCopy(dir.Path(), "p/particles.kavoproj", "Particles", "ParticleModule", std::move(env));
}

TEST(EngineParticleStepsTest, WindowedEngineDrivesForcesEmittersAndDecals) {
    if (!test::IsChildRun()) {
        ASSERT_TRUE(test::XvfbDisplay::Ensure());
        test::TempDir dir;
        const std::string log = RunInChild(dir, {test::kValidationLayerEnv});
        test::ExpectInOrder(log, {
                                     "[App] Runtime managers initialized (",
                                     "[Rendering] Particle system registered",
                                     "[App] Particle system registered with force manager (2 global forces)",
                                     "[App] VFX manager initialised + ECS bridge registered",
                                     "[App] Engine initialization complete",
                                 });
        EXPECT_EQ(log.find("Headless: particle"), std::string::npos);
        test::ExpectValidationClean(log);
        return;
    }
    // Six fixed steps of 1/60 s a frame of 0.1 s.
    RunEngine({"--frame-dt=0.1", "--frames=100"});
    ASSERT_EQ(g_seen.forceCount, 2u);
    EXPECT_EQ(g_seen.startWind.kind, rhi::ParticleForceKind::Directional);
    EXPECT_EQ(g_seen.startWind.strength, 2.0f);
    EXPECT_EQ(g_seen.startWind.direction, glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(g_seen.startWind.enabled);
    EXPECT_EQ(g_seen.startTurbulence.kind, rhi::ParticleForceKind::Turbulence);
    EXPECT_EQ(g_seen.startTurbulence.strength, 0.5f);
    EXPECT_EQ(g_seen.startTurbulence.frequency, 2.0f);
    EXPECT_EQ(g_seen.startTurbulence.octaves, 2u);
    EXPECT_EQ(g_seen.startTurbulence.radius, 10.0f);
    EXPECT_EQ(g_seen.startTurbulence.dragCoefficient, 0.5f);
    EXPECT_TRUE(g_seen.startTurbulence.enabled);
    // The module's wind, taken after the weather update of an earlier frame.
    EXPECT_EQ(g_seen.windAtFrame.direction, glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(g_seen.windAtFrame.strength, 4.0f);
    // Four frames of 0.1 s lie behind the fifth frame's module update.
    EXPECT_NEAR(g_seen.decalAge, 0.4f, 1e-5f);
    EXPECT_GT(g_seen.liveParticles, 0u);
}

TEST(EngineParticleStepsTest, HeadlessEngineHasNoParticleOrDecalManagers) {
    if (!test::IsChildRun()) {
        test::TempDir dir;
        const std::string log = RunInChild(dir);
        test::ExpectInOrder(log, {
                                     "[App] Runtime managers initialized (",
                                     "[App] Headless: particle, VFX, decal, cloth and rope systems skipped",
                                     "[App] Engine initialization complete",
                                 });
        EXPECT_EQ(log.find("Particle system registered"), std::string::npos);
        return;
    }
    RunEngine({"--headless", "--frames=3"});
    EXPECT_FALSE(g_seen.anyManager);
}

}  // namespace
}  // namespace kavo::app
