// Cloth and rope in a windowed engine: a game module fills them through its
// context and every frame steps them with the frame time, gravity and the
// weather's wind. Brought up in process, in a child run beside a private copy
// of this executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/app/engine.h"
#include "engine/app/game_context.h"
#include "engine/app/game_module_registry.h"
#include "engine/app/world/weather_system.h"
#include "engine/physics/cloth/cloth_system.h"
#include "engine/physics/cloth/rope_system.h"
#include "tests/common/child_run.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::app {
namespace {

const glm::vec3 kStart(0.0f, 5.0f, 0.0f);

// One free particle of inverse mass 0.5 in each, and a wind of strength 3
// along +x, which acts as a force on the particle's 2 kg.
class ClothRopeProbe : public IGameModule {
public:
    bool Initialize(const GameContext& context) override {
        if (context.cloth == nullptr || context.rope == nullptr || context.weather == nullptr) {
            return false;
        }
        physics::ClothPiece piece;
        piece.particles.push_back(physics::ClothParticle{kStart, kStart, glm::vec3(0.0f), 0.5f});
        piece.width = 1;
        piece.height = 1;
        context.cloth->pieces.push_back(piece);
        context.rope->ropes.push_back(physics::Rope{{physics::RopeParticle{kStart, kStart, 0.5f}}});
        WeatherState& weather = context.weather->current;
        weather.windStrength = 3.0f;
        weather.windDirX = 1.0f;
        weather.windDirY = 0.0f;
        weather.windDirZ = 0.0f;
        return true;
    }
    void FixedUpdate(double) override {}
    void Update() override {}
    void Shutdown() override {}
};

TEST(EngineClothRopeTest, FramesStepClothAndRopeWithGravityAndTheWeathersWind) {
    if (!test::IsChildRun()) {
        ASSERT_TRUE(test::XvfbDisplay::Ensure());
        test::TempDir dir;
        const std::string log = test::RunModuleProjectInCopy(dir.Path(), "p/probe.kavoproj", "Probe", "ClothRopeProbe",
                                                             {test::kValidationLayerEnv});
        EXPECT_NE(log.find("[App] Runtime managers initialized (weather, camera, music, audio, decals, cloth, rope)\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("[App] Project 'Probe' opened; game module 'ClothRopeProbe' loaded"), std::string::npos);
        test::ExpectValidationClean(log);
        return;
    }

    GameModuleRegistry::Get().Register("ClothRopeProbe", [] { return std::make_unique<ClothRopeProbe>(); });
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string args[] = {exe, "--project=p/probe.kavoproj", "--frames=5", "--frame-dt=0.02"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    Engine engine;
    ASSERT_TRUE(engine.Initialize(4, argv));
    ASSERT_NE(engine.GetCloth(), nullptr);
    ASSERT_NE(engine.GetRope(), nullptr);
    engine.Run();
    ASSERT_EQ(engine.GetFrameCount(), 5u);
    // From rest under a constant acceleration a: a dt^2 (1 + 2 + ... + 5) = 15 a dt^2,
    // with a = (3 x 0.5, -9.81, 0): the wind's force over the particle's mass.
    const float dt2 = 0.02f * 0.02f;
    const glm::vec3 expected = kStart + glm::vec3(1.5f, -9.81f, 0.0f) * (15.0f * dt2);
    for (const glm::vec3& p : {engine.GetCloth()->pieces.at(0).particles.at(0).position,
                               engine.GetRope()->ropes.at(0).particles.at(0).position}) {
        EXPECT_NEAR(p.x, expected.x, 1e-5f);
        EXPECT_NEAR(p.y, expected.y, 1e-5f);
        EXPECT_EQ(p.z, 0.0f);
    }
    engine.Shutdown();
}

}  // namespace
}  // namespace kavo::app
