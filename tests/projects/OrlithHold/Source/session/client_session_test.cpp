#include "projects/OrlithHold/Source/session/client_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "projects/OrlithHold/Source/hud/hud_text.h"
#include "projects/OrlithHold/Source/module/display_text.h"
#include "projects/OrlithHold/Source/presentation/chase_camera.h"
#include "projects/OrlithHold/Source/presentation/match_visuals.h"
#include "projects/OrlithHold/Source/protocol/event_message.h"
#include "projects/OrlithHold/Source/protocol/hello_message.h"
#include "projects/OrlithHold/Source/protocol/inputs_message.h"
#include "projects/OrlithHold/Source/protocol/roster_message.h"
#include "projects/OrlithHold/Source/protocol/state_message.h"
#include "projects/OrlithHold/Source/protocol/welcome_message.h"
#include "projects/OrlithHold/Source/rules/bots.h"
#include "projects/OrlithHold/Source/session/server_session.h"
#include "tests/common/log_capture.h"
#include "tests/projects/OrlithHold/Source/session/session_fixture.h"

namespace orlith {
namespace {

using test::FakeSessionNetwork;
using Link = SessionNetwork::Link;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = 3.14159265358979f;

// Finite numbers a hostile peer can put in any float of a message.
const float kExtremes[] = {1.0e30f,
                           -1.0e30f,
                           std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::denorm_min(),
                           -0.0f};

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every float of the match that a State writes or a step moves is finite,
// and every yaw lies within one turn.
::testing::AssertionResult MatchIsFinite(const Match& match) {
    for (const float v : {match.elapsed, match.timeLeft, match.charge[0], match.charge[1]}) {
        if (!std::isfinite(v)) {
            return ::testing::AssertionFailure() << "clock or charge " << v;
        }
    }
    for (const OrlithState& orlith : match.orliths) {
        if (!std::isfinite(orlith.progress)) {
            return ::testing::AssertionFailure() << "progress " << orlith.progress;
        }
    }
    for (std::size_t i = 0; i < match.units.size(); ++i) {
        const Unit& u = match.units[i];
        const float timers[] = {u.stunTimer,     u.dashTimer,  u.pulseCooldown, u.dashCooldown,
                                u.sincePulse,    u.sinceHit,   u.respawnTimer};
        bool ok = Finite(u.position) && Finite(u.velocity) && Finite(u.lastGroundPosition) &&
                  Finite(u.dashDirection) && std::abs(u.yaw) <= 3.1415927f;
        for (const float t : timers) {
            ok = ok && std::isfinite(t);
        }
        if (!ok) {
            return ::testing::AssertionFailure() << "unit " << i << " at " << u.position.x << " " << u.position.y
                                                 << " " << u.position.z << ", yaw " << u.yaw;
        }
    }
    return ::testing::AssertionSuccess();
}

class ClientSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        network.links.emplace_back(1, Link::Connected);
        session.Init(network, world.match, "Ada");
        // The first step on the connection says Hello; the tests answer it.
        session.Tick(kDt, {});
        network.sent.clear();
        // What the tests' server shows: the client's own units as they start.
        source.units = world.match.units;
        source.orliths = world.match.orliths;
    }
    void Welcome(std::int32_t seat, std::uint32_t protocol = 1, std::uint16_t matchNumber = 1) {
        network.Deliver(1, MakeWelcome({protocol, seat, matchNumber}));
    }
    void State(std::uint32_t tick, float elapsed, std::uint32_t ack = 0, std::uint16_t matchNumber = 1) {
        source.elapsed = elapsed;
        network.Deliver(1, MakeState(ack, WriteStateBody(source, tick, matchNumber)));
    }
    static InputCommand Forward() {
        InputCommand command;
        command.moveZ = 1.0f;
        return command;
    }

    kavo::test::LogCapture log;
    test::EightUnitMatch world;
    FakeSessionNetwork network;
    ClientSession session;
    Match source;  // a server's match, without physics: only its fields are sent
};

TEST_F(ClientSessionTest, HelloGoesOutInTheFirstConnectedStepThenEverySecondUntilWelcomed) {
    network.generation = 2;  // a fresh connection, still pending
    network.links[0].second = Link::Pending;
    session.Tick(kDt, {});
    EXPECT_TRUE(network.sent.empty());
    network.links[0].second = Link::Connected;
    std::vector<int> helloSteps;
    for (int step = 0; step < 130; ++step) {
        network.sent.clear();
        session.Tick(kDt, {});
        if (!network.SentOf(1).empty()) {
            helloSteps.push_back(step);
            EXPECT_EQ(network.sent[0].connection, 1u);
            EXPECT_TRUE(network.sent[0].reliable);
            EXPECT_EQ(network.sent[0].message.payload, MakeHello({1, "Ada"}).payload);
        }
    }
    ASSERT_EQ(helloSteps.size(), 3u);
    EXPECT_EQ(helloSteps[0], 0);
    // One second of steps, give or take the rounding of 1/60.
    EXPECT_NEAR(helloSteps[1] - helloSteps[0], 60, 1);
    EXPECT_NEAR(helloSteps[2] - helloSteps[1], 60, 1);

    // A server of another protocol leaves the client unjoined, still asking.
    Welcome(3, 2);
    EXPECT_FALSE(session.IsJoined());
    EXPECT_TRUE(log.Has("Orlith Hold: the server speaks protocol 2, this client 1"));
    Welcome(3);
    EXPECT_TRUE(session.IsJoined());
    EXPECT_EQ(session.GetSeat(), 3);
    EXPECT_TRUE(log.Has("Orlith Hold: joined match 1 in seat 3"));
    // Every unit stays the server's to drive.
    for (const Unit& unit : world.match.units) {
        EXPECT_TRUE(unit.isBot);
    }

    // A renewed connection starts over with a Hello in its first step.
    network.generation = 3;
    network.sent.clear();
    session.Tick(kDt, Forward());
    EXPECT_FALSE(session.IsJoined());
    EXPECT_EQ(session.GetSeat(), -1);
    EXPECT_EQ(network.SentIds(), (std::vector<std::uint8_t>{1}));
}

TEST_F(ClientSessionTest, SeatsOutsideTheMatchMakeASpectatorThatSendsNothing) {
    for (const std::int32_t seat : {8, -5, 1000000}) {
        Welcome(seat);
        EXPECT_TRUE(session.IsJoined());
        EXPECT_EQ(session.GetSeat(), -1) << seat;
    }
    network.sent.clear();
    for (int i = 0; i < 5; ++i) {
        session.Tick(kDt, Forward());
    }
    EXPECT_TRUE(network.sent.empty());
}

TEST_F(ClientSessionTest, SeatedInputsGoOutInOverlappingFoursAndStopWhenTheMatchIsOver) {
    Welcome(0);
    network.sent.clear();
    for (int i = 0; i < 6; ++i) {
        session.Tick(kDt, Forward());
    }
    const auto inputs = network.SentOf(4);
    ASSERT_EQ(inputs.size(), 6u);
    EXPECT_FALSE(inputs[0].reliable);
    EXPECT_EQ(inputs[0].message.payload[1], 1);
    EXPECT_EQ(inputs[5].message.payload[1], 4);
    EXPECT_EQ(inputs[5].message.payload[2], 3);  // records 3 to 6
    EXPECT_EQ(session.GetPending().size(), 6u);
    EXPECT_GT(world.match.units[0].position.z, source.units[0].position.z);  // predicted at once

    world.match.over = true;
    network.sent.clear();
    session.Tick(kDt, Forward());
    EXPECT_TRUE(network.sent.empty());
    EXPECT_TRUE(session.GetPending().empty());
}

TEST_F(ClientSessionTest, PendingInputsAreCappedAt120) {
    Welcome(0);
    for (int i = 0; i < 130; ++i) {
        session.Tick(kDt, {});
    }
    EXPECT_EQ(session.GetPending().size(), 120u);
    EXPECT_EQ(session.GetPending().front().sequence, 11u);
}

TEST_F(ClientSessionTest, ClockSnapsFarAndBlendsNear) {
    State(2, 10.0f);
    EXPECT_EQ(session.GetClock(), 10.0f);
    State(4, 10.6f);
    EXPECT_FLOAT_EQ(session.GetClock(), 10.6f);
    State(6, 10.9f);
    EXPECT_FLOAT_EQ(session.GetClock(), 10.63f);
}

TEST_F(ClientSessionTest, StaleStatesChangeNothingButARestartedCounterIsTaken) {
    State(10, 1.0f);
    EXPECT_EQ(session.GetLastTick(), 10u);
    source.charge[0] = 50.0f;
    State(10, 1.1f);
    State(8, 1.2f);
    EXPECT_EQ(world.match.charge[0], 0.0f);
    EXPECT_EQ(session.GetFrames().size(), 1u);
    State(1000010, 1.3f);
    State(4, 1.4f);
    EXPECT_EQ(session.GetLastTick(), 4u);
    EXPECT_EQ(world.match.charge[0], 50.0f);

    // A new match number empties the frames even when the tick is stale.
    State(2, 0.0f, 0, 2);
    EXPECT_EQ(session.GetMatchNumber(), 2);
    EXPECT_TRUE(session.GetFrames().empty());
    EXPECT_FALSE(session.IsClockStarted());
}

TEST_F(ClientSessionTest, OtherUnitsAreInterpolatedWithoutSlidingAcrossADeath) {
    Welcome(-1);
    source.units[5].position = {0, 1, 0};
    source.units[6].yaw = 3.0f;
    source.units[7].position = {0, 1, 0};
    State(2, 1.0f);
    source.units[5].position = {10, 1, 0};
    source.units[5].alive = false;
    source.units[6].yaw = -3.0f;
    source.units[7].position = {1, 1, 0};
    State(4, 1.1f);
    ASSERT_FLOAT_EQ(session.GetClock(), 1.01f);

    session.AdvanceFrame(0.13f);  // view time 1.04: 40 % of the way
    EXPECT_EQ(session.GetUnitView(5).position, glm::vec3(0, 1, 0));
    EXPECT_TRUE(session.GetUnitView(5).alive);
    EXPECT_NEAR(session.GetUnitView(7).position.x, 0.4f, 1e-4f);
    const float shortWay = 2.0f * kPi - 6.0f;
    EXPECT_NEAR(session.GetUnitView(6).yaw, 3.0f + 0.4f * shortWay, 1e-4f);

    session.AdvanceFrame(0.02f);  // 60 %
    EXPECT_EQ(session.GetUnitView(5).position, glm::vec3(10, 1, 0));
    EXPECT_FALSE(session.GetUnitView(5).alive);

    session.AdvanceFrame(1.0f);  // past the newest frame: held there
    EXPECT_EQ(session.GetUnitView(7).position, glm::vec3(1, 1, 0));
    // An index that is no unit reads as a default view.
    EXPECT_EQ(session.GetUnitView(8).position, glm::vec3(0.0f));
}

TEST_F(ClientSessionTest, AnAckDropsTheAppliedInputsAndReplaysTheRest) {
    Welcome(0);
    std::vector<InputCommand> commands;
    for (int i = 1; i <= 45; ++i) {
        InputCommand command;
        command.moveX = i % 2 == 0 ? 1.0f : 0.0f;
        command.moveZ = 1.0f;
        commands.push_back(command);
        session.Tick(kDt, command);
    }
    source.units[0].position += glm::vec3(0.5f, 0.0f, 0.0f);
    State(2, 1.0f, 41);
    ASSERT_EQ(session.GetPending().size(), 4u);
    EXPECT_EQ(session.GetPending().front().sequence, 42u);

    // The oracle: the same unit (its character through the same steps) put
    // on the server's state and advanced by inputs 42 to 45 alone.
    test::EightUnitMatch reference;
    for (const InputCommand& command : commands) {
        reference.match.PredictUnit(0, command, kDt);
    }
    Unit received = source.units[0];
    received.sincePulse = 60.0f;  // as the wire caps it
    reference.match.ApplyUnitState(0, received);
    for (int i = 42; i <= 45; ++i) {
        reference.match.PredictUnit(0, commands[static_cast<std::size_t>(i - 1)], kDt);
    }
    EXPECT_EQ(world.match.units[0].position, reference.match.units[0].position);
}

TEST_F(ClientSessionTest, SmallCorrectionsAreSmoothedLargeOnesSnap) {
    Welcome(2);
    // The seat's first State only places the unit, however far from where
    // the client had it: nothing of the server's was mispredicted yet.
    source.units[2].position = world.match.units[2].position + glm::vec3(9.0f, 0, 0);
    State(2, 0.9f);
    EXPECT_EQ(session.GetCorrection(), glm::vec3(0.0f));
    EXPECT_EQ(session.TakeNetStats(),
              "snapshots 1, prediction error mean 0.000 m max 0.000 m, teleports 0, inputs in flight 0");

    const glm::vec3 start = world.match.units[2].position;
    source.units[2].position = start + glm::vec3(0.2f, 0, 0);
    State(4, 1.0f);
    EXPECT_NEAR(session.GetCorrection().x, -0.2f, 1e-5f);
    // The drawn unit has not moved yet, then fades onto the simulation with
    // each fixed step; a rendered frame does not fade it a second time.
    EXPECT_NEAR(session.GetUnitView(2).position.x, start.x, 1e-5f);
    session.Tick(kDt, {});
    EXPECT_NEAR(session.GetCorrection().x, -0.2f * std::exp(-8.0f / 60.0f), 1e-5f);
    session.AdvanceFrame(kDt);
    EXPECT_NEAR(session.GetCorrection().x, -0.2f * std::exp(-8.0f / 60.0f), 1e-5f);

    source.units[2].position = start + glm::vec3(7.2f, 0, 0);
    State(6, 1.1f, 1);
    EXPECT_EQ(session.GetCorrection(), glm::vec3(0.0f));
    EXPECT_EQ(session.TakeNetStats(),
              "snapshots 2, prediction error mean 0.200 m max 0.200 m, teleports 1, inputs in flight 0");
    EXPECT_EQ(session.TakeNetStats(),
              "snapshots 0, prediction error mean 0.000 m max 0.000 m, teleports 0, inputs in flight 0");
}

TEST_F(ClientSessionTest, RosterNamesTheUnitsAndEventsAreQueuedInRange) {
    std::vector<Unit> units = world.match.units;
    units[0].name = "Ada";
    units[0].isBot = false;
    units.resize(12);  // a server with more units: the rest is not read
    network.Deliver(1, MakeRoster(units));
    EXPECT_EQ(world.match.units[0].name, "Ada");
    EXPECT_TRUE(world.match.units[0].isBot);

    MatchEvent ringOut{2, 2, 5, -1, 1};
    MatchEvent outOfRange{2, 8, 5, -1, 1};
    MatchEvent badTeam{0, -1, -1, 1, 9};
    for (const MatchEvent& e : {ringOut, outOfRange, badTeam}) {
        network.Deliver(1, MakeEvent(e));
    }
    const std::vector<MatchEvent> events = session.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].other, 5);
    EXPECT_TRUE(session.TakeEvents().empty());
}

// Every prefix of every server message, and each with a byte spoiled: a
// hostile or broken server must leave the client consistent.
TEST_F(ClientSessionTest, MalformedServerMessagesNeverBreakTheClient) {
    Welcome(1);
    source.units[3].ringOuts = 9;
    std::vector<std::vector<std::uint8_t>> payloads = {
        MakeWelcome({1, 4, 1}).payload, MakeRoster(world.match.units).payload,
        MakeState(3, WriteStateBody(source, 2, 1)).payload, MakeEvent({6, -1, -1, -1, 0}).payload,
        MakeEvent({0, -1, -1, 2, 1}).payload};
    std::uint8_t spoil = 0x5A;
    for (const auto& payload : payloads) {
        for (std::size_t cut = 0; cut <= payload.size(); ++cut) {
            for (const bool spoiled : {false, true}) {
                std::vector<std::uint8_t> bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut));
                if (spoiled && cut > 1) {
                    bytes[1 + spoil % (cut - 1)] ^= spoil;
                    spoil = static_cast<std::uint8_t>(spoil * 5 + 1);
                }
                kavo::net::NetMessage message(kavo::net::MessageType::Game, 0);
                message.Writer().WriteBytes(bytes.data(), bytes.size());
                message.Finalize();
                network.Deliver(1, message);
                session.Tick(kDt, Forward());
            }
        }
    }
    EXPECT_GE(session.GetSeat(), -1);
    EXPECT_LT(session.GetSeat(), 8);
    for (const MatchEvent& e : session.TakeEvents()) {
        EXPECT_TRUE(IsEventInRange(e, 8, 3));
    }
    EXPECT_TRUE(world.match.winner < 2 || world.match.winner == 255);
    for (const OrlithState& o : world.match.orliths) {
        EXPECT_TRUE(o.owner < 2 || o.owner == 255);
    }
    for (int u = 0; u < 8; ++u) {
        const UnitView view = session.GetUnitView(u);
        EXPECT_TRUE(std::isfinite(view.position.x) && std::isfinite(view.position.y) && std::isfinite(view.position.z));
    }
}

// Every float of a State set, one at a time, to a finite extreme, for the
// own unit and another: each is taken or discarded whole in one pass, and
// the client's steps and frames afterwards (autopilot, prediction, clock,
// the views with their shortest turns, the camera, the HUD's and scenery's
// numbers) end and stay finite. A wrap that took off one turn at a time
// would never end here.
TEST_F(ClientSessionTest, FiniteExtremesInEveryStateFloatAreHandledInOnePass) {
    Welcome(2);
    struct Field {
        std::string name;
        std::size_t at;    // byte of the float in the State payload
        bool anyFinite;  // taken whatever its size (clock, charges, yaw)
    };
    std::vector<Field> fields = {{"elapsed", 11, true}, {"time left", 15, true}, {"charge 0", 19, true},
                                 {"charge 1", 23, true}};
    for (std::size_t k = 0; k < 3; ++k) {
        fields.push_back({"progress " + std::to_string(k), 30 + 8 * k, false});
    }
    const char* unitFloats[] = {"position x",    "position y",    "position z",  "velocity x",    "velocity y",
                                "velocity z",    "ground x",      "ground y",    "ground z",      "yaw",
                                "stun",          "dash timer",    "dash x",      "dash z",        "pulse cooldown",
                                "dash cooldown", "since pulse",   "respawn"};
    const std::size_t unitOffsets[] = {1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61, 65, 69};
    for (const std::size_t unit : {std::size_t{2}, std::size_t{6}}) {
        for (std::size_t f = 0; f < std::size(unitOffsets); ++f) {
            fields.push_back({std::string(unitFloats[f]) + " of unit " + std::to_string(unit),
                              55 + 76 * unit + unitOffsets[f], unitOffsets[f] == 37});
        }
    }

    Bots autopilot;
    autopilot.Reset(world.match, 1, 9);
    float cameraYaw = 0.0f;
    std::uint32_t tick = 0;
    std::uint16_t matchNumber = 1;
    for (const Field& field : fields) {
        for (const float value : kExtremes) {
            SCOPED_TRACE(field.name + " = " + std::to_string(value));
            // A fresh match number each time: the frames start over.
            ++matchNumber;
            State(tick += 2, 1.0f, 0, matchNumber);
            source.elapsed = 1.1f;
            std::vector<std::uint8_t> bytes = MakeState(0, WriteStateBody(source, tick += 2, matchNumber)).payload;
            std::memcpy(bytes.data() + field.at, &value, sizeof(value));
            kavo::net::NetMessage message(kavo::net::MessageType::Game, 0);
            message.Writer().WriteBytes(bytes.data(), bytes.size());
            message.Finalize();
            network.Deliver(1, message);
            const bool taken = field.anyFinite || std::abs(value) <= 1.0f;
            EXPECT_EQ(session.GetLastTick(), taken ? tick : tick - 2);

            // Frames of 0.05 s: the view time passes from the clean frame
            // into the extreme one, so their yaws are interpolated.
            for (int step = 0; step < 3; ++step) {
                session.Tick(kDt, autopilot.Think(world.match, session.GetSeat(), kDt));
                session.AdvanceFrame(0.05f);
                for (int u = 0; u < 8; ++u) {
                    const UnitView view = session.GetUnitView(u);
                    ASSERT_TRUE(Finite(view.position) && std::isfinite(view.yaw)) << "view of unit " << u;
                    cameraYaw = FollowYaw(cameraYaw, view.yaw);
                    ASSERT_TRUE(Finite(PlaceChaseCamera(view.position, cameraYaw, 0.35f, 7.0f).position));
                }
                for (const OrlithState& orlith : world.match.orliths) {
                    ASSERT_TRUE(Finite(OrlithColour(orlith.progress, glm::vec3(1, 0, 0), glm::vec3(0, 0, 1)) *
                                       OrlithGlowStrength(orlith, session.GetClock())));
                }
                for (const float charge : world.match.charge) {
                    const std::optional<float> column = SpireColumnHeight(charge, world.arena.spireMax);
                    ASSERT_TRUE(!column || std::isfinite(*column));
                    (void)SpirePercent(charge, world.arena.spireMax);
                }
                (void)FormatClock(world.match.timeLeft);
                (void)FormatClock(world.match.elapsed);
            }
            ASSERT_TRUE(MatchIsFinite(world.match));
            ASSERT_TRUE(std::isfinite(session.GetClock()) && Finite(session.GetCorrection()));
        }
    }
}

// A server session with its bots and a client's match, each with its own
// network holding one connected link; the test carries the messages between
// the two networks.
struct ServerAndClient {
    ServerAndClient(std::uint8_t botDifficulty, std::uint32_t botSeed) {
        bots.Reset(serverWorld.match, botDifficulty, botSeed);
        serverNet.links.emplace_back(1, Link::Connected);
        clientNet.links.emplace_back(1, Link::Connected);
        server.Init(serverNet, serverWorld.match, bots);
    }

    kavo::test::LogCapture log;
    test::EightUnitMatch serverWorld;
    test::EightUnitMatch clientWorld;
    Bots bots;
    FakeSessionNetwork serverNet;
    FakeSessionNetwork clientNet;
    ServerSession server;
};

// The other way: a hostile client's extreme aims and clocks go through the
// server's step into the State it sends, which an honest client then takes
// whole, with every yaw within one turn.
TEST(HostileClient, ExtremeAimsAndClocksAreWrappedOrClampedBeforeTheyReachAnyone) {
    ServerAndClient both(1, 5);
    both.serverNet.Deliver(1, MakeHello({1, "Eve"}));
    ASSERT_FALSE(both.serverWorld.match.units[0].isBot);  // Eve holds seat 0
    ClientSession watcher;
    watcher.Init(both.clientNet, both.clientWorld.match, "Ada");
    watcher.Tick(kDt, {});
    both.clientNet.Deliver(1, MakeWelcome({1, -1, 1}));

    std::uint32_t sequence = 0;
    for (const bool aim : {true, false}) {
        for (const float value : kExtremes) {
            SCOPED_TRACE(std::string(aim ? "aim " : "client time ") + std::to_string(value));
            both.serverNet.sent.clear();
            // Two steps: the first presses every button (a dash along the
            // aim, a pulse rewound by the client time), the second only moves.
            for (int step = 0; step < 2; ++step) {
                InputRecord record;
                record.sequence = ++sequence;
                record.command.moveZ = 1.0f;
                record.command.jump = record.command.dash = record.command.pulse = step == 0;
                (aim ? record.command.aim : record.clientTime) = value;
                both.serverNet.Deliver(1, MakeInputs(std::deque<InputRecord>{record}));
                (void)both.server.Step(kDt);
            }
            ASSERT_TRUE(MatchIsFinite(both.serverWorld.match));

            const std::vector<FakeSessionNetwork::Sent> states = both.serverNet.SentOf(5);
            ASSERT_EQ(states.size(), 1u);
            const std::uint32_t before = watcher.GetLastTick();
            both.clientNet.Deliver(1, states[0].message);
            EXPECT_GT(watcher.GetLastTick(), before);
            watcher.Tick(kDt, {});
            watcher.AdvanceFrame(kDt);
            for (int u = 0; u < 8; ++u) {
                const UnitView view = watcher.GetUnitView(u);
                ASSERT_TRUE(Finite(view.position) && std::abs(view.yaw) <= 2.0f * 3.1415927f) << u;
            }
            ASSERT_TRUE(MatchIsFinite(both.clientWorld.match));
        }
    }
}

// A client without rendered frames (headless): every State after the first
// puts its unit 0.3 m from where it predicted it, always the same way. The offset fades
// with the fixed steps alone, so it settles at 0.3 / (1 - e^(-16/60)) m
// and no teleport is counted; kept without fading, it would pass 6 m after
// 21 States. The match has no physics: a prediction always reads back the
// origin, so each correction is exactly the one sent.
TEST(HeadlessCorrection, FadesOnTheFixedStepsAndCountsNoTeleport) {
    kavo::test::LogCapture log;
    Match match;
    match.units.resize(8);
    match.orliths.resize(3);
    Match server;
    server.units.resize(8);
    server.orliths.resize(3);
    server.units[2].position = {0.3f, 0.0f, 0.0f};
    FakeSessionNetwork network;
    network.links.emplace_back(1, Link::Connected);
    ClientSession session;
    session.Init(network, match, "Ada");
    session.Tick(kDt, {});
    network.Deliver(1, MakeWelcome({1, 2, 1}));

    const float fade = std::exp(-8.0f * kDt);
    float expected = 0.0f;
    for (std::uint32_t tick = 2; tick <= 600; tick += 2) {
        session.Tick(kDt, {});
        session.Tick(kDt, {});
        // The first State places the unit; every later one corrects it.
        expected = tick == 2 ? 0.0f : expected * fade * fade - 0.3f;
        // Every input so far acknowledged: nothing to replay.
        network.Deliver(1, MakeState(0xFFFFFFFFu, WriteStateBody(server, tick, 1)));
        ASSERT_NEAR(session.GetCorrection().x, expected, 1e-4f) << tick;
    }
    EXPECT_NEAR(session.GetCorrection().x, -0.3f / (1.0f - fade * fade), 1e-3f);
    EXPECT_EQ(session.TakeNetStats(),
              "snapshots 300, prediction error mean 0.300 m max 0.300 m, teleports 0, inputs in flight 0");
}

// A client and a server session over an in-memory link with three steps of
// latency each way: the client predicts, the server applies, and once the
// player stops the two agree.
TEST(ClientFollowsServer, PredictionEndsWithinTheCorrectionLimits) {
    ServerAndClient both(0, 3);
    // The other seats stand still at their spawns (no bot drives them), so
    // whatever the client mispredicts is the session's doing.
    for (std::size_t i = 1; i < both.serverWorld.match.units.size(); ++i) {
        both.serverWorld.match.units[i].isBot = false;
    }
    ClientSession client;
    client.Init(both.clientNet, both.clientWorld.match, "Ada");

    constexpr int kLatency = 3;
    struct InFlight {
        int due;
        kavo::net::NetMessage message;
    };
    std::deque<InFlight> toClient;
    std::deque<InFlight> toServer;
    std::string worstStats;
    for (int step = 0; step < 900; ++step) {
        for (const auto& s : both.clientNet.sent) {
            toServer.push_back({step + kLatency, s.message});
        }
        both.clientNet.sent.clear();
        for (const auto& s : both.serverNet.sent) {
            toClient.push_back({step + kLatency, s.message});
        }
        both.serverNet.sent.clear();
        while (!toServer.empty() && toServer.front().due <= step) {
            both.serverNet.Deliver(1, toServer.front().message);
            toServer.pop_front();
        }
        while (!toClient.empty() && toClient.front().due <= step) {
            both.clientNet.Deliver(1, toClient.front().message);
            toClient.pop_front();
        }
        // Walk a rectangle on the home base beside the other spawns, with a
        // jump now and then, then stand still.
        InputCommand command;
        if (step < 560) {
            const int phase = step % 140;
            const int leg = phase < 35 ? 0 : phase < 70 ? 1 : phase < 105 ? 2 : 3;
            const bool sideways = (leg == 1 || leg == 3) && phase % 35 < 20;
            command.moveZ = leg == 0 ? 1.0f : leg == 2 ? -1.0f : 0.0f;
            command.moveX = sideways ? (leg == 1 ? -1.0f : 1.0f) : 0.0f;
            command.jump = step % 140 == 10;
        }
        client.Tick(kDt, command);
        client.AdvanceFrame(kDt);
        (void)both.server.Step(kDt);
        if (step % 300 == 299) {
            const std::string stats = client.TakeNetStats();
            EXPECT_NE(stats.find("teleports 0"), std::string::npos) << stats;
        }
    }
    ASSERT_EQ(client.GetSeat(), 0);
    // Only the inputs of one round trip wait for their acknowledgement.
    EXPECT_LE(client.GetPending().size(), 2u * kLatency + 2u);
    // Standing still, the prediction is where the server has the unit (a
    // bot's pulse on the way may still move it a little) and the drawn
    // offset has faded.
    const glm::vec3 clientPos = both.clientWorld.match.units[0].position;
    const glm::vec3 serverPos = both.serverWorld.match.units[0].position;
    EXPECT_LT(glm::length(clientPos - serverPos), 0.5f);
    EXPECT_LT(glm::length(client.GetCorrection()), 0.5f);
    // The other units are drawn near where the server has them.
    EXPECT_LT(glm::length(client.GetUnitView(4).position - both.serverWorld.match.units[4].position), 2.0f);
}

}  // namespace
}  // namespace orlith
