// The destruction steps in whole-engine runs: the systems at start-up, the
// test commands' replies, saved debris, and pieces that follow their bodies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/app/engine.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/shatter_destructible_manager.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_world.h"
#include "tests/common/engine_process.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

// Looks for each line from the place of the last match, so order matters but other lines may lie
// between. The search resumes at the match's start, not its end, so one place in the log can serve
// two entries that both match there. A missing line ends only this helper, not the calling test.
void ExpectInOrder(const std::string& log, std::initializer_list<const char*> lines) {
    std::size_t pos = 0;
    for (const char* line : lines) {
        const std::size_t found = log.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        pos = found;
    }
}

// A file that cannot be opened gives an empty string, so the caller checks for that.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EngineDestructionTest, HeadlessCommandsReplyAsDocumented) {
    EngineInstall install;
    const ProcessResult r = install.Run(
        {"--headless", "--frames=10",
         "--exec=r.fracture.test;r.fracture.test 0 5 0 0;r.fracture.test clear;r.shatter.test;r.shatter.test clear;"
         "r.fracture.test 0 0 0 2 nan;r.shatter.test inf 0 0;r.fracture.test nan nan nan 5;"
         "r.fracture.test 1e30 1e30 1e30 10240;r.fracture.test 0 5 0 2000000000;r.fracture.test 0 5 0 24 1e30;"
         "r.shatter.test nan 0 0;r.fracture.test 0 5 0 3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // Count 0 is raised to 1, and the clear after it reports 1 removed although 24 were spawned
    // earlier, so only the latest spawn is counted. NaN and infinity get the usage text, while
    // finite values that are too large get their own message. The last, valid command shows that
    // the refusals leave spawning usable.
    ExpectInOrder(log, {"[Physics] Fracture system registered\n",
                        "--exec: r.fracture.test -> r.fracture.test spawned 24 debris fragments at (0.0, 8.0, 0.0)\n",
                        "--exec: r.fracture.test 0 5 0 0 -> r.fracture.test spawned 1 debris fragments at (0.0, 5.0, 0.0)\n",
                        "--exec: r.fracture.test clear -> r.fracture.test cleared (1 removed)\n",
                        "--exec: r.shatter.test -> r.shatter.test detonated box at (0.0, 6.0, 0.0): ",
                        "--exec: r.shatter.test clear -> r.shatter.test cleared\n",
                        "--exec: r.fracture.test 0 0 0 2 nan -> usage: r.fracture.test [x y z] [count] [force] | clear\n",
                        "--exec: r.shatter.test inf 0 0 -> usage: r.shatter.test [x y z] | clear\n",
                        "--exec: r.fracture.test nan nan nan 5 -> usage: r.fracture.test [x y z] [count] [force] | clear\n",
                        "--exec: r.fracture.test 1e30 1e30 1e30 10240 -> r.fracture.test: origin (1e+30, 1e+30, 1e+30) "
                        "lies outside the world (radius 10000 m)\n",
                        "--exec: r.fracture.test 0 5 0 2000000000 -> r.fracture.test: 2000000000 fragments asked for, "
                        "at most 256\n",
                        "--exec: r.fracture.test 0 5 0 24 1e30 -> r.fracture.test: force 1e+30 beyond the launch limit "
                        "of 1000 m/s\n",
                        "--exec: r.shatter.test nan 0 0 -> usage: r.shatter.test [x y z] | clear\n",
                        "--exec: r.fracture.test 0 5 0 3 -> r.fracture.test spawned 3 debris fragments at (0.0, 5.0, 0.0)\n"});
    // Nothing that reached the physics world was refused there.
    EXPECT_EQ(log.find("CreateAndAddBody: refused"), std::string::npos) << log;
    const std::size_t at = log.find("detonated box at (0.0, 6.0, 0.0): ");
    // 34 is the length of the text searched for above, so the substring starts at the number; stoi
    // stops at the first non-digit.
    const int released = std::stoi(log.substr(at + 34));
    // How many pieces come loose is only bounded; the check below then ties that number to the
    // whole line.
    EXPECT_GE(released, 1);
    EXPECT_LE(released, 24);
    EXPECT_NE(log.find("(0.0, 6.0, 0.0): " + std::to_string(released) + " pieces released\n"), std::string::npos);
}

TEST(EngineDestructionTest, SavedDebrisIsTheSameEveryRunAndStandsOnThePattern) {
    std::string saves[2];
    for (std::string& save : saves) {
        // A new install per run, so the second save cannot draw on anything the first one left
        // there.
        EngineInstall install;
        const ProcessResult r = install.Run({"--headless", "--frames=1", "--exec=r.fracture.test;save f"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        save = ReadFile(install.Dir() / "Saved" / "SaveGames" / "f.sav");
        ASSERT_FALSE(save.empty());
    }
    EXPECT_EQ(saves[0], saves[1]);
    // Parsing starts at the first brace, which skips whatever the save holds before the JSON.
    const nlohmann::json scene = nlohmann::json::parse(saves[0].substr(saves[0].find('{')));
    ASSERT_EQ(scene["entities"].size(), 24u);
    // The first fragment of seed 1337, computed outside the engine.
    const auto& position = scene["entities"][0]["Transform"]["position"];
    EXPECT_NEAR(position[0].get<double>(), -0.682632089, 1e-6);
    EXPECT_NEAR(position[1].get<double>(), 8.121059418, 1e-6);
    EXPECT_NEAR(position[2].get<double>(), -0.475950718, 1e-6);
    for (const auto& entity : scene["entities"]) {
        for (int axis = 0; axis < 3; ++axis) {
            const double p = entity["Transform"]["position"][axis].get<double>();
            // The default origin is (0, 8, 0) and fragments stay within 1 of it on each axis: the
            // first one's y of 8.121 is 0.121 away.
            EXPECT_LE(std::abs(p - (axis == 1 ? 8.0 : 0.0)), 1.0);
        }
    }
}

TEST(EngineDestructionTest, BrokenPiecesFollowTheirBodiesAsTheWorldSteps) {
    LogCapture log;
    std::vector<std::string> args = {"KavoEngine", "--headless", "--frames=20", "--exec=r.shatter.test"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged while the engine reads it.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    app::Engine engine;
    ASSERT_TRUE(engine.Initialize(static_cast<int>(argv.size()), argv.data()));
    ASSERT_NE(engine.GetFractureManager(), nullptr);
    EXPECT_EQ(engine.GetCloth(), nullptr);  // headless: no cloth or rope
    EXPECT_EQ(engine.GetRope(), nullptr);
    gameplay::ShatterDestructibleManager& shatter = *engine.GetShatterManager();
    EXPECT_EQ(shatter.GetWorld(), engine.GetWorld());
    EXPECT_EQ(shatter.GetPhysics(), engine.GetPhysics());
    engine.Run();
    // Ticks and frames are counted separately; a few ticks must have run, or the pieces would not
    // have had time to move.
    ASSERT_GE(engine.GetTickCount(), 5u);
    ASSERT_EQ(shatter.GetDestructibles().size(), 1u);
    const gameplay::ShatterDestructible& box = *shatter.GetDestructibles()[0];
    physics::BodyInterface& bodies = *engine.GetPhysics()->GetBodyInterface();
    std::size_t followed = 0;
    for (const std::uint32_t id : box.GetPieceIds()) {
        const gameplay::ShatterNode& node = *box.FindNode(id);
        const Transform& t = *engine.GetWorld()->GetComponent<Transform>(box.GetPieceEntities().at(id));
        const physics::BodyID body = box.GetBodies().GetBody(id);
        // An unbroken piece stays exactly at its node's position, and so does not count as
        // followed.
        if (!node.broken) {
            EXPECT_EQ(t.position, node.position);
            continue;
        }
        ASSERT_NE(body, physics::kInvalidBodyId);
        glm::vec3 position;
        glm::quat rotation;
        bodies.GetPositionAndRotation(body, position, rotation);
        // Compared exactly, not within a tolerance: the entity must carry the body's very values
        // after the last step.
        EXPECT_EQ(t.position, position) << id;
        EXPECT_EQ(t.rotation, rotation) << id;
        EXPECT_NE(t.position, node.position) << id;  // it has moved since the blast
        ++followed;
    }
    // Without this the test would pass with no broken piece at all, as the loop would check
    // nothing about bodies.
    EXPECT_GE(followed, 1u);
    // Comes last, as box and bodies are references to objects reached through the engine.
    engine.Shutdown();
}

}  // namespace
}  // namespace kavo::test
