// The engine's VFX steps, brought up in process (in a child run beside a
// private copy of this executable): a windowed engine creates the VFX
// manager, hands it to the game module and steps its instances every fixed
// step; a headless one has none.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/app/engine.h"
#include "engine/app/game_context.h"
#include "engine/app/game_module_registry.h"
#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/particles/vfx/vfx_manager.h"
#include "engine/rhi/particles/vfx/vfx_presets.h"
#include "tests/app/world/module_engine_run.h"
#include "tests/app/world/world_systems.h"
#include "tests/common/child_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::app {
namespace {

constexpr int kObservedStep = 90;

// What the module saw at its 90th fixed step (the instances of that step
// have already been stepped).
struct Observation {
    bool initialized = false;
    rhi::VFXManager* vfx = nullptr;
    int fixedSteps = 0;
    std::size_t instanceCount = 0;
    bool instanceAlive = false;
    glm::vec3 instancePosition{0.0f};
    std::uint32_t componentInstance = 0xFFFFFFFFu;
    std::uint32_t liveCount = 0;
    float simulatedTime = 0.0f;
};
Observation g_seen;

// Adds "Sparks" and one entity that plays it, then watches the instance.
class SparksModule : public IGameModule {
public:
    bool Initialize(const GameContext& context) override {
        g_seen.initialized = true;
        g_seen.vfx = context.vfx;
        m_world = context.world;
        m_vfx = context.vfx;
        m_quit = context.requestQuit;
        if (m_vfx == nullptr) {
            return true;
        }
        const std::uint32_t asset = m_vfx->AddAsset(rhi::MakeSparksVFXSystem());
        m_entity = m_world->CreateEntity();
        Transform transform;
        transform.position = {3.0f, 1.0f, -2.0f};
        m_world->AddComponent(m_entity, transform);
        core::VFXComponent component;
        component.assetIndex = asset;
        component.offset = {0.0f, 0.5f, 0.0f};
        m_world->AddComponent(m_entity, component);
        return true;
    }
    void FixedUpdate(double) override {
        if (m_vfx == nullptr || ++g_seen.fixedSteps != kObservedStep) {
            return;
        }
        g_seen.instanceCount = m_vfx->instances.size();
        g_seen.componentInstance = m_world->GetComponent<core::VFXComponent>(m_entity)->instanceIndex;
        if (!m_vfx->instances.empty()) {
            const rhi::VFXInstanceRecord& record = m_vfx->instances[0];
            g_seen.instanceAlive = record.alive;
            g_seen.instancePosition = record.position;
            g_seen.liveCount = (*record.emitterStates)[0].liveCount;
            g_seen.simulatedTime = record.simulation->time;
        }
        m_quit(0);
    }
    void Update() override {}
    void Shutdown() override {}

private:
    core::World* m_world = nullptr;
    rhi::VFXManager* m_vfx = nullptr;
    EntityID m_entity{};
    std::function<void(int)> m_quit;
};

// Runs an engine with the module in the child, start to shutdown.
void RunEngine(std::vector<std::string> args) {
    test_support::RunModuleEngine<SparksModule>(
        "SparksModule", "p/sparks.kavoproj", std::move(args), [](Engine& engine) {
            ASSERT_TRUE(g_seen.initialized);
            EXPECT_EQ(test_support::HasSystemAt(*engine.GetWorld(), "vfx_component_system", 1, 100),
                      g_seen.vfx != nullptr);
        });
}

std::string RunInChild(const test::TempDir& dir, std::vector<std::string> env = {}) {
    return test::RunModuleProjectInCopy(dir.Path(), "p/sparks.kavoproj", "Sparks", "SparksModule", std::move(env));
}

TEST(EngineVfxStepsTest, WindowedEngineStepsTheInstanceOfAComponentEveryFixedStep) {
    if (!test::IsChildRun()) {
        ASSERT_TRUE(test::XvfbDisplay::Ensure());
        test::TempDir dir;
        const std::string log = RunInChild(dir, {test::kValidationLayerEnv});
        test::ExpectInOrder(log, {
                                     "[App] Runtime managers initialized (",
                                     "[App] VFX manager initialised + ECS bridge registered",
                                     "[App] Engine initialization complete",
                                     "[App] Project 'Sparks' opened; game module 'SparksModule' loaded",
                                     "[App] Engine shutting down...",
                                     "[ECS] ECS world destroyed",
                                     "[Core] Window destroyed",
                                     "[App] Engine shutdown complete",
                                 });
        EXPECT_EQ(log.find("Headless: particle, VFX"), std::string::npos);
        test::ExpectValidationClean(log);
        return;
    }
    // Six fixed steps a frame, so the 90th comes quickly; the module quits there.
    RunEngine({"--frame-dt=0.1", "--frames=300"});
    ASSERT_NE(g_seen.vfx, nullptr);
    ASSERT_GE(g_seen.fixedSteps, kObservedStep);
    EXPECT_EQ(g_seen.instanceCount, 1u);
    EXPECT_EQ(g_seen.componentInstance, 0u);
    EXPECT_TRUE(g_seen.instanceAlive);
    EXPECT_EQ(g_seen.instancePosition, glm::vec3(3.0f, 1.5f, -2.0f));
    // Created by the ECS system of step 1 and stepped once in each of the 90
    // steps: a spawn every other step, and the first spark (spawned at step
    // 2) is still short of its 1.5 s.
    EXPECT_EQ(g_seen.liveCount, 45u);
    EXPECT_NEAR(g_seen.simulatedTime, 1.5f, 1e-4f);
}

TEST(EngineVfxStepsTest, HeadlessEngineHasNoVfxManager) {
    if (!test::IsChildRun()) {
        test::TempDir dir;
        const std::string log = RunInChild(dir);
        test::ExpectInOrder(log, {
                                     "[App] Runtime managers initialized (",
                                     "[App] Headless: particle, VFX, decal, cloth and rope systems skipped",
                                     "[App] Engine initialization complete",
                                     "[ECS] ECS world destroyed",
                                 });
        EXPECT_EQ(log.find("VFX manager initialised"), std::string::npos);
        return;
    }
    RunEngine({"--headless", "--frames=3"});
    EXPECT_EQ(g_seen.vfx, nullptr);
}

}  // namespace
}  // namespace kavo::app
