/*
 * Drives a ServerSession by hand over an in-memory network and a real eight-unit match, and checks
 * what it sends, logs and changes in that match. A test delivers Hello or Inputs messages as if
 * from a connection, advances time with Step, then reads the recorded messages, the session's
 * peers or the units. Session time moves only through Step, so waits are counted in steps and
 * nothing sleeps. Leaving is played by editing the network's link list, which the session notices
 * on its next Step. Messages are picked by their first payload byte: 2 is a Welcome, 3 a Roster, 5
 * a State and 6 a match event.
 */
#include "projects/OrlithHold/Source/session/server_session.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/physics/character/character_virtual.h"
#include "projects/OrlithHold/Source/protocol/hello_message.h"
#include "projects/OrlithHold/Source/protocol/inputs_message.h"
#include "projects/OrlithHold/Source/protocol/roster_message.h"
#include "projects/OrlithHold/Source/protocol/state_message.h"
#include "projects/OrlithHold/Source/protocol/welcome_message.h"
#include "projects/OrlithHold/Source/rules/bots.h"
#include "tests/common/log_capture.h"
#include "tests/projects/OrlithHold/Source/session/session_fixture.h"

namespace orlith {
namespace {

using test::FakeSessionNetwork;
using Link = SessionNetwork::Link;
constexpr float kDt = 1.0f / 60.0f;

// Members are destroyed in reverse order, so the session goes first, while the network, bots and
// match handed to its Init still exist. Keep it declared last.
class ServerSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        bots.Reset(world.match, 1, 7);
        // Deliver asserts that a handler is set, so Init has to come before the first delivered
        // message.
        session.Init(network, world.match, bots);
    }
    // Adds a link but sends nothing, so the connection has no seat until a Hello arrives. Calling
    // it twice for one id would leave two entries in the link list.
    void Connect(std::uint32_t connection) { network.links.emplace_back(connection, Link::Connected); }
    // Connects and says Hello; returns the seat of the Welcome it got.
    std::int32_t Join(std::uint32_t connection, const std::string& name = "P", std::uint32_t protocol = 1) {
        Connect(connection);
        // Dropping earlier traffic means the Welcome found below belongs to this Hello, and lets
        // callers check exactly what one join sent.
        network.sent.clear();
        network.Deliver(connection, MakeHello({protocol, name}));
        const auto welcomes = network.SentOf(2);
        if (welcomes.empty()) {
            // No Welcome came back. The value differs from -1, which is the seat a Welcome gives a
            // spectator.
            return -100;
        }
        EXPECT_EQ(welcomes.back().connection, connection);
        EXPECT_TRUE(welcomes.back().reliable);
        std::uint8_t id = 0;
        kavo::net::ByteReader reader = OpenGameMessage(welcomes.back().message, id);
        return ReadWelcome(reader).seat;
    }
    void SendInputs(std::uint32_t connection, std::initializer_list<InputRecord> records) {
        std::deque<InputRecord> pending(records);
        network.Deliver(connection, MakeInputs(pending));
    }
    static InputRecord Record(std::uint32_t sequence, bool jump = false, bool pulse = false, float time = 0.0f) {
        InputRecord record;
        record.sequence = sequence;
        // A constant sideways move gives applied commands a trace that can be found later in the
        // peer's lastCommand.
        record.command.moveX = 1.0f;
        record.command.jump = jump;
        record.command.pulse = pulse;
        record.clientTime = time;
        return record;
    }
    // Works for seated connections only: spectators and refused connections are not among the
    // peers, and at() throws for them.
    const ServerSession::Peer& PeerOf(std::uint32_t connection) { return session.GetPeers().at(connection); }

    kavo::test::LogCapture log;
    test::EightUnitMatch world;
    Bots bots;
    FakeSessionNetwork network;
    ServerSession session;
};

TEST_F(ServerSessionTest, SeatsAlternateTeamsFromAnEmptyServerThenSpectate) {
    // Units 0 to 3 are team 0 and 4 to 7 team 1, so the order switches team with each join:
    // connection 3 reads expected[2] and gets seat 1.
    const std::vector<std::int32_t> expected = {0, 4, 1, 5, 2, 6, 3, 7};
    for (std::uint32_t c = 1; c <= 8; ++c) {
        EXPECT_EQ(Join(c), expected[c - 1]) << c;
        // The Roster goes to everyone before the Welcome.
        EXPECT_EQ(network.SentIds(), (std::vector<std::uint8_t>{3, 2}));
    }
    EXPECT_TRUE(log.Has("Orlith Hold server: 'P' (connection 2) takes seat 4 (2 people)"));
    EXPECT_EQ(Join(9), -1);
    EXPECT_EQ(network.SentIds(), (std::vector<std::uint8_t>{2}));  // no Roster
    EXPECT_TRUE(log.Has("Orlith Hold server: connection 9 joined with every seat taken (spectating)"));
    EXPECT_EQ(session.GetPeers().count(9), 0u);

    // Every State is acknowledged per connection; the spectator's ack is 0.
    SendInputs(1, {Record(5)});
    network.sent.clear();
    (void)session.Step(kDt);
    (void)session.Step(kDt);
    const auto states = network.SentOf(5);
    // Two steps yield nine States, one for each of the eight seats and one for the spectator, so a
    // State goes out on every second step.
    ASSERT_EQ(states.size(), 9u);
    for (const auto& s : states) {
        EXPECT_FALSE(s.reliable);
        std::uint8_t id = 0;
        kavo::net::ByteReader reader = OpenGameMessage(s.message, id);
        const auto state = ReadState(reader, 3, 8);
        ASSERT_TRUE(state.has_value());
        // Connection 1 sent a single record numbered 5, which was applied within the two steps.
        // Sequences need not start at 1.
        EXPECT_EQ(state->ack, s.connection == 1 ? 5u : 0u);
        EXPECT_EQ(state->tick, 2u);
        // Pins the encoded size for three orliths and eight units; a change to the State layout
        // has to change this number too.
        EXPECT_EQ(s.message.payload.size(), 663u);
    }
}

TEST_F(ServerSessionTest, NamesAreCleanedOrNumbered) {
    const struct {
        std::string sent;
        std::string seated;
    } cases[] = {
        {"", "Player 1"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
        {"\tAl\xC3\xA9x\x7F", "Alx"},
        {"", "Player 4"},
    };
    // Earlier players stay, so an unnamed one is numbered by the count.
    std::uint32_t c = 1;
    // The 20-letter name is cut to its first 16. The third loses its tab, both bytes of its
    // accented letter and the trailing 0x7F, which leaves "Alx".
    for (const auto& k : cases) {
        const std::int32_t s = Join(c++, k.sent);
        // Must stop the test here, because a negative seat cast to size_t would index far outside
        // the units.
        ASSERT_GE(s, 0);
        EXPECT_EQ(world.match.units[static_cast<std::size_t>(s)].name, k.seated) << k.sent;
        EXPECT_FALSE(world.match.units[static_cast<std::size_t>(s)].isBot);
    }
}

TEST_F(ServerSessionTest, ARepeatedHelloGetsTheSameSeatOncePerSecondAndAWrongProtocolNoAnswer) {
    EXPECT_EQ(Join(1, "Ada"), 0);
    // Repeats within a second of the Welcome: no answer, however many.
    network.sent.clear();
    for (int i = 0; i < 50; ++i) {
        network.Deliver(1, MakeHello({1, "Ada"}));
    }
    EXPECT_TRUE(network.sent.empty());
    // A second on (in steps of the served match): one answer, the same seat.
    for (int i = 0; i < 60; ++i) {
        (void)session.Step(kDt);
    }
    network.sent.clear();
    for (int i = 0; i < 50; ++i) {
        network.Deliver(1, MakeHello({1, "Ada"}));
    }
    // The first of the 50 repeats is answered and starts a new one-second wait that silences the
    // other 49. No Roster goes with it, since the seating did not change.
    EXPECT_EQ(network.SentIds(), (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(session.GetPeers().size(), 1u);

    network.sent.clear();
    EXPECT_EQ(Join(2, "Bob", 2), -100);
    EXPECT_TRUE(network.sent.empty());
    EXPECT_TRUE(log.Has("Orlith Hold server: connection 2 speaks protocol 2, expected 1"));
    EXPECT_EQ(Join(3, "Cy", 0), -100);
    // The mismatch is told once per connection.
    log.Clear();
    // Delivered directly because Join would add a second link for connection 2.
    network.Deliver(2, MakeHello({2, "Bob"}));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ServerSessionTest, ASpectatorsRepeatedHelloIsAnsweredOncePerSecondAndLoggedOnce) {
    for (std::uint32_t c = 1; c <= 8; ++c) {
        ASSERT_GE(Join(c), 0);
    }
    EXPECT_EQ(Join(9), -1);
    EXPECT_EQ(session.GetSpectatorCount(), 1u);
    log.Clear();
    network.sent.clear();
    for (int i = 0; i < 50; ++i) {
        network.Deliver(9, MakeHello({1, "P"}));
    }
    EXPECT_TRUE(network.sent.empty());
    EXPECT_TRUE(log.Lines().empty());
    for (int i = 0; i < 60; ++i) {
        (void)session.Step(kDt);
    }
    network.sent.clear();
    for (int i = 0; i < 50; ++i) {
        network.Deliver(9, MakeHello({1, "P"}));
    }
    EXPECT_EQ(network.SentOf(2).size(), 1u);
    EXPECT_TRUE(log.Lines().empty());
    // A spectator that leaves is forgotten.
    network.links.erase(network.links.begin() + 8);
    (void)session.Step(kDt);
    // Connection 9 was the ninth link added, hence index 8 in the erase above.
    EXPECT_EQ(session.GetSpectatorCount(), 0u);
}

TEST_F(ServerSessionTest, InputsOnlyFromSeatsAndOnlyNewSequences) {
    Connect(5);
    SendInputs(5, {Record(1)});  // no seat yet: ignored
    EXPECT_EQ(Join(1), 0);
    SendInputs(1, {Record(1), Record(2)});
    SendInputs(1, {Record(1), Record(2), Record(3)});  // repeats dropped
    // The second message adds only record 3, as 1 and 2 are not above the last received sequence.
    EXPECT_EQ(PeerOf(1).queue.size(), 3u);
    EXPECT_EQ(PeerOf(1).lastReceived, 3u);
    EXPECT_TRUE(session.GetPeers().count(5) == 0);
}

TEST_F(ServerSessionTest, ABurstIsCutToSixAndItsPressesStillReachTheMatch) {
    EXPECT_EQ(Join(1), 0);
    world.match.units[0].dashCooldown = 0.0f;
    // Ten records in three messages; the jump rides on the second, dropped one.
    SendInputs(1, {Record(1), Record(2, true), Record(3), Record(4)});
    SendInputs(1, {Record(5), Record(6), Record(7), Record(8)});
    SendInputs(1, {Record(9), Record(10)});
    // Receiving does not trim the queue; the cut to six happens in the next Step.
    EXPECT_EQ(PeerOf(1).queue.size(), 10u);
    const float yBefore = world.match.units[0].velocity.y;
    (void)session.Step(kDt);
    // Four dropped, one applied: five left, the ack is record 5.
    EXPECT_EQ(PeerOf(1).queue.size(), 5u);
    // Of ten records, 1 to 4 are dropped and 5 to 10 kept; applying 5 leaves 6 to 10. The jump
    // pressed in record 2 is carried into the applied command.
    EXPECT_EQ(PeerOf(1).lastApplied, 5u);
    EXPECT_GT(world.match.units[0].velocity.y, yBefore);  // the carried jump
    EXPECT_TRUE(PeerOf(1).lastCommand.jump);

    // Emptied queue: the last movement goes on without its presses.
    for (int i = 0; i < 5; ++i) {
        (void)session.Step(kDt);
    }
    EXPECT_TRUE(PeerOf(1).queue.empty());
    (void)session.Step(kDt);
    // Five steps used up records 6 to 10. The extra step on an empty queue repeats the movement
    // without advancing the acknowledgement.
    EXPECT_EQ(PeerOf(1).lastApplied, 10u);
    EXPECT_EQ(PeerOf(1).lastCommand.moveX, 1.0f);
}

TEST_F(ServerSessionTest, APulseIsRewoundToWhereThePlayerSawItsRivals) {
    EXPECT_EQ(Join(1), 0);
    world.match.elapsed = 5.0f;
    const struct {
        float clientTime;
        // Rewind is match time minus client time, held between 0 and 0.3 s: 5.0 - 4.0 is cut to
        // 0.3, 5.0 - 4.9 gives 0.1, and a client clock ahead at 5.5 gives 0.
        float rewind;
    } cases[] = {{4.0f, 0.3f}, {4.9f, 0.1f}, {5.5f, 0.0f}};
    std::uint32_t sequence = 0;
    for (const auto& c : cases) {
        // Set again for each case because the steps move the match clock on.
        world.match.elapsed = 5.0f;
        // A fresh sequence each time, or the record would be dropped as a repeat.
        SendInputs(1, {Record(++sequence, false, true, c.clientTime)});
        (void)session.Step(kDt);
        EXPECT_NEAR(PeerOf(1).lastCommand.rewind, c.rewind, 1e-5f) << c.clientTime;
    }
    // Without a pulse nothing is rewound.
    SendInputs(1, {Record(++sequence, false, false, 1.0f)});
    (void)session.Step(kDt);
    EXPECT_EQ(PeerOf(1).lastCommand.rewind, 0.0f);
}

TEST_F(ServerSessionTest, ALeaversSeatGoesBackToItsBotWithARoster) {
    EXPECT_EQ(Join(1, "Ada"), 0);
    EXPECT_EQ(Join(2, "Bob"), 4);
    network.links[0].second = Link::Pending;  // still coming: keeps its seat
    network.sent.clear();
    (void)session.Step(kDt);
    EXPECT_EQ(session.GetPeers().size(), 2u);
    EXPECT_TRUE(network.SentOf(3).empty());

    network.links.erase(network.links.begin());
    (void)session.Step(kDt);
    EXPECT_EQ(session.GetPeers().size(), 1u);
    EXPECT_TRUE(world.match.units[0].isBot);
    // The name unit 0 was given when the match was built, so the bot returns under its own name
    // rather than the leaver's.
    EXPECT_EQ(world.match.units[0].name, "Blaze");
    EXPECT_TRUE(log.Has("Orlith Hold server: 'Ada' left; a bot takes seat 0"));
    const auto rosters = network.SentOf(3);
    ASSERT_EQ(rosters.size(), 1u);
    // The fake network records a broadcast as connection 0.
    EXPECT_EQ(rosters[0].connection, 0u);
    EXPECT_TRUE(rosters[0].reliable);
    // The freed seat is the next newcomer's.
    EXPECT_EQ(Join(3, "Cy"), 0);
}

TEST_F(ServerSessionTest, AFinishedMatchRestartsEightSecondsLaterWithTheNextNumber) {
    EXPECT_EQ(Join(1), 0);
    SendInputs(1, {Record(1)});
    world.match.timeLeft = 0.0f;
    world.match.elapsed = 300.0f;
    (void)session.Step(kDt);  // the clock runs out in this step
    ASSERT_TRUE(world.match.over);
    int steps = 0;
    network.sent.clear();
    // The cap ends the loop if the match number never changes, so the checks below fail instead of
    // the test hanging.
    while (session.GetMatchNumber() == 1 && steps < 1000) {
        (void)session.Step(kDt);
        ++steps;
    }
    // One step of slack covers rounding when 1/60 is summed as a float.
    EXPECT_NEAR(steps, 480, 1);  // 8 s of 60 Hz steps
    EXPECT_EQ(session.GetMatchNumber(), 2);
    EXPECT_FALSE(world.match.over);
    EXPECT_TRUE(log.Has("Orlith Hold server: match 2 started (1 people)"));
    EXPECT_EQ(PeerOf(1).seat, 0);
    EXPECT_EQ(PeerOf(1).lastApplied, 1u);  // sequences stay
    // States kept flowing while the match stood, showing over = 1.
    const auto states = network.SentOf(5);
    EXPECT_EQ(states.size(), static_cast<std::size_t>(steps / 2));
    EXPECT_EQ(states.front().message.payload[27], 1);
}

TEST_F(ServerSessionTest, EventsGoOutExceptPulsesAndRespawns) {
    EXPECT_EQ(Join(1), 0);
    network.sent.clear();
    // Unit 4 below the kill height: it falls in this step.
    auto& character = *(*world.physics.GetCharacters())[world.match.units[4].character].character;
    // Moves the physics character itself, so the match finds the fall through its own step.
    character.SetPosition({0, -20, 0});
    const std::vector<MatchEvent> events = session.Step(kDt);
    ASSERT_FALSE(events.empty());
    std::size_t sendable = 0;
    for (const MatchEvent& e : events) {
        // Counts the events expected on the wire, one message each; kinds 4 and 5 are the ones
        // held back.
        sendable += (e.kind != 4 && e.kind != 5) ? 1 : 0;
    }
    const auto sent = network.SentOf(6);
    EXPECT_EQ(sent.size(), sendable);
    // Without this the comparison above could pass with nothing sent at all.
    EXPECT_GE(sent.size(), 1u);
    for (const auto& s : sent) {
        EXPECT_TRUE(s.reliable);
        // Byte 0 of the payload is the message id and byte 1 the event kind.
        EXPECT_NE(s.message.payload[1], 4);
        EXPECT_NE(s.message.payload[1], 5);
    }
}

}  // namespace
}  // namespace orlith
