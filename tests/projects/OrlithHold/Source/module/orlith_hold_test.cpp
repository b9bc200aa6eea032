/*
 * Runs the game module inside the test process, without a renderer, as an offline match, a client
 * and a dedicated server, and checks its state, log lines and quit requests. Options reach the
 * module through the process-wide command line, so they are parsed before Initialize. The tests
 * then drive it by hand with FixedUpdate or by passing in match events. Quit requests come back
 * through a callback that counts them and keeps the exit code. The client and server tests fill in
 * their own context, because the module must also be given a network that is already connecting or
 * serving.
 */
#include "projects/OrlithHold/Source/module/orlith_hold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/command_line.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/vfs.h"
#include "engine/net/network_config.h"
#include "engine/net/network_manager.h"
#include "engine/net/transport/udp_transport.h"
#include "engine/physics/physics_world.h"
#include "tests/common/engine_process.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"
#include "tests/net/fake_transport.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"

namespace orlith {
namespace {

// An offline module without a renderer, started with the given game options,
// reading the game's data from the source tree.
class OrlithHoldTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test starts a module on a
    // physics world that failed to initialise.
    void SetUp() override {
        ASSERT_TRUE(physics.Init({}));
    }
    // This also runs after tests that never started the fixture's module or saw it refuse, so
    // Shutdown has to cope with a module that is not running. The empty parse keeps one test's
    // options from reaching the next.
    void TearDown() override {
        module.Shutdown();
        kavo::core::CommandLine::Get().Parse(0, nullptr);
    }
    // The list is taken by value because a program name is put in front, where argv has it. The
    // result is that of Initialize, left for the caller to assert.
    bool Start(std::vector<const char*> args) {
        args.insert(args.begin(), "KavoEngine");
        kavo::core::CommandLine::Get().Parse(static_cast<int>(args.size()), args.data());
        kavo::app::GameContext context;
        context.world = &world;
        context.physics = &physics;
        context.savedDir = saved.Str();
        // The callback records the request and returns without ending anything, so a test can keep
        // stepping the module afterwards and see whether it asks again.
        context.requestQuit = [this](int exitCode) {
            ++quits;
            lastExitCode = exitCode;
        };
        return module.Initialize(context);
    }
    // The tests pass -1 for a unit or orlith that plays no part, and 255 for no team.
    static MatchEvent Event(MatchEventKind kind, int unit, int other, int orlith, std::uint8_t team) {
        return MatchEvent{static_cast<std::uint8_t>(kind), unit, other, orlith, team};
    }

    kavo::test::LogCapture log;
    kavo::test::TempDir saved;
    kavo::test::ScopedVfsRoot sourceRoot{orlith::test::SourceRoot()};
    // Members are destroyed in reverse order, so the module goes before the network, physics and
    // world whose addresses it was given.
    kavo::core::World world;
    kavo::physics::PhysicsWorld physics;
    kavo::net::NetworkManager network;  // a client's, outliving the module's shutdown
    OrlithHold module;
    int quits = 0;
    // It starts at -1, which is neither of the expected codes 0 and 1, so a request that never
    // came cannot look like a success.
    int lastExitCode = -1;  // of the last quit request
};

TEST_F(OrlithHoldTest, OfflineWithoutAFrontEndPlaysUnitZeroAgainstBots) {
    ASSERT_TRUE(Start({"--autoplay", "--difficulty=hard"}));
    EXPECT_EQ(module.GetRole(), GameRole::Offline);
    EXPECT_EQ(module.GetState(), FrontEndState::InMatch);
    EXPECT_EQ(module.GetLocalSeat(), 0);
    // Levels count from 0 for easy through 1 for normal to 2 for hard.
    EXPECT_EQ(module.GetBots().difficulty, 2);
    ASSERT_EQ(module.GetMatch().units.size(), 8u);
    EXPECT_EQ(module.GetMatch().units[0].name, "Player");
    EXPECT_FALSE(module.GetMatch().units[0].isBot);
    // Autoplay steers unit 0 through the autopilot flag of its bot entry. The unit itself is still
    // the player's and is not marked as a bot.
    EXPECT_TRUE(module.GetBots().bots[0].autopilot);
    EXPECT_EQ(module.GetMatch().units[7].name, "Wren");
    EXPECT_EQ(module.GetMatch().units[4].team, 1);
    EXPECT_TRUE(log.Has("Orlith Hold: match started (360s)"));
    EXPECT_TRUE(log.Has("Orlith Hold: arena 'Sunken Hold', 8 units, hard, offline, autoplay"));
    // Team colours are kept in linear light.
    EXPECT_NEAR(module.GetArena().teams[0].color.y, std::pow(0.62f, 2.2f), 1e-5f);
}

// A match time that is negative, not a number or infinite falls back to the 360 seconds also seen
// without the option. A difficulty that is empty or spelt with a capital, as in "Hard", gives
// normal, so the match is case-sensitive.
TEST_F(OrlithHoldTest, MatchTimeAndDifficultyOptions) {
    const struct {
        const char* matchTime;
        const char* difficulty;
        float seconds;
        std::uint8_t level;
    } cases[] = {{"--matchtime=90", "--difficulty=easy", 90.0f, 0},
                 {"--matchtime=-5", "--difficulty=Hard", 360.0f, 1},
                 {"--matchtime=abc", "--difficulty=", 360.0f, 1},
                 {"--matchtime=12.5", "--difficulty=normal", 12.5f, 1},
                 {"--matchtime=inf", "--difficulty=hard", 360.0f, 2}};
    for (const auto& c : cases) {
        // Each case has its own module, so nothing carries over from the one before. It borrows
        // the fixture's world and physics, and therefore shuts down before the next case starts.
        OrlithHold fresh;
        const char* args[] = {"KavoEngine", c.matchTime, c.difficulty};
        kavo::core::CommandLine::Get().Parse(3, args);
        kavo::app::GameContext context;
        context.world = &world;
        context.physics = &physics;
        ASSERT_TRUE(fresh.Initialize(context)) << c.matchTime;
        // Exact comparison works because 90, 360 and 12.5 are all exact as floats.
        EXPECT_EQ(fresh.GetArena().matchSeconds, c.seconds) << c.matchTime;
        EXPECT_EQ(fresh.GetMatchLength(), c.seconds) << c.matchTime;
        EXPECT_EQ(fresh.GetDifficulty(), c.level) << c.difficulty;
        EXPECT_EQ(fresh.GetMatch().timeLeft, c.seconds) << c.matchTime;
        fresh.Shutdown();
    }
}

TEST_F(OrlithHoldTest, WithoutAWorldOrPhysicsItRefusesToStart) {
    // Just the physics pointer is left unset here, and that alone is enough for Initialize to
    // return false.
    kavo::app::GameContext context;
    context.world = &world;
    EXPECT_FALSE(module.Initialize(context));
    EXPECT_TRUE(log.Has("Orlith Hold: needs a world and a physics world"));
}

TEST_F(OrlithHoldTest, TheProfileNamesThePlayer) {
    // The file has to exist before Start, since the profile is read during Initialize. The name
    // comes out as "Ada", with the outer spaces and the exclamation mark gone.
    kavo::test::WriteTestFile(saved.Path() / "OrlithHold" / "profile.json", R"({"name": " Ada! "})");
    ASSERT_TRUE(Start({}));
    EXPECT_EQ(module.GetProfile().name, "Ada");
    EXPECT_EQ(module.GetMatch().units[0].name, "Ada");
    EXPECT_TRUE(log.Has("Orlith Hold: arena 'Sunken Hold', 8 units, normal, offline"));
}

TEST_F(OrlithHoldTest, EventsBecomeFeedLinesAndAnAutoplayMatchEndQuits) {
    ASSERT_TRUE(Start({"--autoplay"}));
    // Drops the start-up lines, so that the exact comparison below sees just what the events
    // wrote.
    log.Clear();
    // In a ring-out the first unit is the one knocked out and the second the one who did it: units
    // 2 and 5 read "Mist (Azure) rang out Cinder (Amber)", and the team is the second unit's. The
    // last two events, a pulse and a respawn, write no line, so seven events give five lines.
    module.HandleMatchEvents({Event(MatchEventKind::OrlithCaptured, -1, -1, 1, 0),
                              Event(MatchEventKind::OrlithLost, -1, -1, 2, 1),
                              Event(MatchEventKind::RingOut, 2, 5, -1, 1), Event(MatchEventKind::RingOut, 5, 0, -1, 0),
                              Event(MatchEventKind::Fell, 0, -1, -1, 255), Event(MatchEventKind::Pulse, 3, -1, -1, 255),
                              Event(MatchEventKind::Respawned, 3, -1, -1, 255)});
    std::vector<std::string> lines;
    for (const auto& line : log.Lines()) {
        lines.push_back(line.message);
    }
    // The whole list is compared, which fixes the order and rules out extra lines. The clock reads
    // 0:00 because the match has not been stepped.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Orlith Hold: [0:00] Amber captured orlith Heart",
                         "Orlith Hold: [0:00] Orlith East lost by Azure",
                         "Orlith Hold: [0:00] Mist (Azure) rang out Cinder (Amber)",
                         "Orlith Hold: [0:00] You rang out Mist (Azure)",
                         "Orlith Hold: [0:00] You fell",
                     }));
    EXPECT_EQ(quits, 0);
    // Team 255 makes the result a draw. The summary shows 0 ring-outs and 0 falls although the
    // events above gave unit 0 one of each: handling events reports them, and the totals are kept
    // elsewhere.
    module.HandleMatchEvents({Event(MatchEventKind::MatchOver, -1, -1, -1, 255)});
    EXPECT_TRUE(log.Has("Orlith Hold: Draw after 0s (spires 0-0); you: 0 ring-outs, 0 falls, 0 captures"));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(lastExitCode, 0);  // a match played to its end is a success
}

// A client without a front end (here: no renderer) whose server never
// answers: once the network gives up there is nothing left to do, and the
// module asks once to end the run with exit code 1.
TEST_F(OrlithHoldTest, AClientWithoutAFrontEndEndsTheRunWhenItsServerCannotBeReached) {
    // A free port has no server behind it, so the connection attempts get no answer.
    const std::uint16_t port = kavo::test::FreeUdpPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    kavo::net::NetworkConfig config;
    // A short timeout lets the first attempt and the retries all run out within the loop below.
    config.timeoutSeconds = 1.0f;
    network.Initialize(config, std::make_unique<kavo::net::UdpTransport>());
    ASSERT_TRUE(network.Connect("127.0.0.1", port));
    const std::string connect = "--connect=" + address;
    const char* args[] = {"KavoEngine", connect.c_str()};
    kavo::core::CommandLine::Get().Parse(2, args);
    kavo::app::GameContext context;
    context.world = &world;
    context.physics = &physics;
    context.network = &network;
    context.requestQuit = [this](int exitCode) {
        ++quits;
        lastExitCode = exitCode;
    };
    ASSERT_TRUE(module.Initialize(context));
    ASSERT_EQ(module.GetRole(), GameRole::Client);
    // The engine updates its own network before the module's fixed step.
    for (int step = 0; step < 60 * 30 && quits == 0; ++step) {
        // The loop allows 1800 steps, thirty seconds of game time, and stops at the first quit
        // request. A module that never asks therefore fails the checks instead of hanging the
        // test.
        network.Update(1.0 / 60.0);
        module.FixedUpdate(1.0 / 60.0);
    }
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(lastExitCode, 1);
    EXPECT_TRUE(log.Has("Giving up on " + address + " after 5 reconnect attempt(s)"));
    EXPECT_TRUE(log.Has("Orlith Hold: Could not reach " + address +
                        "; nothing left to do without a front end, exiting"));
    // The network has already given up, so a further step meets the same condition again and must
    // not repeat the request.
    module.FixedUpdate(1.0 / 60.0);
    EXPECT_EQ(quits, 1) << "asked once";
}

// Without menus (here: no renderer) nobody can start another match, so the
// run ends with its first result, once, as a success, autoplay or not.
TEST_F(OrlithHoldTest, AFinishedMatchStandsStillAndEndsARunWithoutMenus) {
    // 0.05 seconds is about three steps of 1/60, so ten steps carry the match well past its end.
    ASSERT_TRUE(Start({"--matchtime=0.05"}));
    for (int i = 0; i < 10; ++i) {
        module.FixedUpdate(1.0 / 60.0);
    }
    EXPECT_TRUE(module.GetMatch().over);
    const float elapsed = module.GetMatch().elapsed;
    module.FixedUpdate(1.0 / 60.0);
    // Equality is exact on purpose: a finished match must not advance its clock at all.
    EXPECT_EQ(module.GetMatch().elapsed, elapsed);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(lastExitCode, 0);
    // The test leaves open who wins; it needs just one of the three result lines.
    EXPECT_TRUE(log.Contains("Orlith Hold: Amber wins") || log.Contains("Orlith Hold: Azure wins") ||
                log.Contains("Orlith Hold: Draw"));
}

// A server's fixed step sends its state to every client; those sends, with
// the step's events, reach the transport in one batch, and nothing is left
// held open after the step.
TEST_F(OrlithHoldTest, AServerStepHandsItsSendsToTheTransportInOneBatch) {
    auto owned = std::make_unique<kavo::net::fake::FakeTransport>();
    // The reference is taken before ownership moves to the network. The object itself stays where
    // it is, and the network is a fixture member, so the reference holds for the whole test.
    kavo::net::fake::FakeTransport& transport = *owned;
    network.Initialize({}, std::move(owned));
    ASSERT_TRUE(network.StartServer(27015));
    for (const std::uint32_t id : {1u, 2u}) {
        transport.newConnections.push_back(id);
        transport.Deliver(id, {0, 0, 0, 0, 0});  // a connect request
    }
    network.Update(0.5);
    ASSERT_EQ(network.GetConnectedCount(), 2u);

    // With no options given, the server role has to come from the network in the context, which is
    // why StartServer runs before Initialize.
    kavo::core::CommandLine::Get().Parse(0, nullptr);
    kavo::app::GameContext context;
    context.world = &world;
    context.physics = &physics;
    context.network = &network;
    context.requestQuit = [this](int) { ++quits; };
    ASSERT_TRUE(module.Initialize(context));
    ASSERT_EQ(module.GetRole(), GameRole::DedicatedServer);

    // Connecting the two clients may already have sent messages and closed batches, so both counts
    // are noted here and only what the module adds is examined.
    const std::size_t before = transport.sent.size();
    const int endedBefore = transport.batchesEnded;
    module.FixedUpdate(1.0 / 60.0);
    module.FixedUpdate(1.0 / 60.0);  // the state goes every second step
    std::vector<std::uint32_t> receivers;
    for (std::size_t i = before; i < transport.sent.size(); ++i) {
        // The depth is the one noted with the send: 0 would mean a send outside a batch, 2 one
        // inside a nested batch.
        EXPECT_EQ(transport.sent[i].batchDepth, 1);
        receivers.push_back(transport.sent[i].connection);
    }
    // Two steps give one state for each client, in connection order.
    EXPECT_EQ(receivers, (std::vector<std::uint32_t>{1, 2}));
    // The step that sends no state still opens and closes its batch.
    EXPECT_EQ(transport.batchesEnded, endedBefore + 2);  // one per step
    EXPECT_EQ(transport.batchDepth, 0);
}

}  // namespace
}  // namespace orlith
