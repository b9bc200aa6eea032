/*
 * Runs the authoritative match and lets connected people take over units that bots drive. Messages
 * change little by themselves: a Hello assigns a seat and Inputs only fill the peer's queue. Step
 * does the rest in a fixed order: drop leavers, restart a finished match, take one command per
 * peer, let the bots add theirs, advance the match, then send events and, every second step, a
 * State. A unit's isBot flag marks its seat as free, so it has to change together with m_peers.
 * Init must run before Step.
 */
#include "projects/OrlithHold/Source/session/server_session.h"

#include <algorithm>
#include <array>

#include "engine/core/log.h"
#include "projects/OrlithHold/Source/protocol/event_message.h"
#include "projects/OrlithHold/Source/protocol/game_protocol.h"
#include "projects/OrlithHold/Source/protocol/hello_message.h"
#include "projects/OrlithHold/Source/protocol/inputs_message.h"
#include "projects/OrlithHold/Source/protocol/roster_message.h"
#include "projects/OrlithHold/Source/protocol/state_message.h"
#include "projects/OrlithHold/Source/protocol/welcome_message.h"
#include "projects/OrlithHold/Source/rules/bots.h"
#include "projects/OrlithHold/Source/rules/match.h"
#include "projects/OrlithHold/Source/session/session_network.h"

namespace orlith {

namespace {

using kavo::core::Log;
using kavo::core::LogLevel;

constexpr std::size_t kMaxSeatNameBytes = 16;
// A client already shows its rivals 0.1 s in the past, so about 0.2 s of this remains for the
// delay of the network and the queue.
constexpr float kMaxRewind = 0.3f;

// Printable ASCII only, then at most 16 bytes: the name is shown to everyone.
std::string CleanSeatName(const std::string& name) {
    // Filtering comes before cutting, so removed bytes do not use up the length. The result may be
    // empty; HandleHello then makes up a name.
    std::string clean;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte <= 126) {
            clean.push_back(c);
        }
    }
    if (clean.size() > kMaxSeatNameBytes) {
        clean.resize(kMaxSeatNameBytes);
    }
    return clean;
}

}  // namespace

void ServerSession::Init(SessionNetwork& network, Match& match, Bots& bots) {
    m_network = &network;
    m_match = &match;
    m_bots = &bots;
    m_commands.assign(match.units.size(), InputCommand{});
    m_seatNames.clear();
    // Kept because players rename their units; DropLeavers restores these names when a bot takes
    // over again.
    for (const Unit& unit : match.units) {
        m_seatNames.push_back(unit.name);
    }
    // Registered last, because a Hello already needs the match set above.
    m_network->SetGameHandler(
        [this](std::uint32_t connection, const kavo::net::NetMessage& message) { HandleMessage(connection, message); });
}

void ServerSession::Detach() {
    if (m_network != nullptr) {
        m_network->SetGameHandler(nullptr);
        m_network = nullptr;
    }
}

void ServerSession::HandleMessage(std::uint32_t connection, const kavo::net::NetMessage& message) {
    std::uint8_t id = 0;
    kavo::net::ByteReader reader = OpenGameMessage(message, id);
    switch (static_cast<GameMessageId>(id)) {
        case GameMessageId::Hello:
            HandleHello(connection, reader);
            break;
        case GameMessageId::Inputs:
            HandleInputs(connection, reader);
            break;
        default:
            break;
    }
}

void ServerSession::HandleHello(std::uint32_t connection, kavo::net::ByteReader& reader) {
    const HelloMessage hello = ReadHello(reader);
    if (hello.protocol != kProtocolVersion) {
        // Once per connection: a peer repeating it cannot fill the log.
        if (m_warnedProtocol.insert(connection).second) {
            Log(LogLevel::Warning, "App", "Orlith Hold server: connection {} speaks protocol {}, expected {}",
                connection, hello.protocol, kProtocolVersion);
        }
        return;
    }
    std::string name = CleanSeatName(hello.name);

    // A repeated Hello (its Welcome was slow) is answered the same way, but
    // not more often than an honest client repeats it.
    if (const auto it = m_peers.find(connection); it != m_peers.end()) {
        if (m_clock - it->second.lastWelcome >= kRepeatWelcomeSeconds) {
            // m_clock is the sum of the step times, so this interval passes only while Step is
            // being called. The name in a repeated Hello is not taken over.
            it->second.lastWelcome = m_clock;
            SendWelcome(connection, it->second.seat);
        }
        return;
    }
    // Known spectators are answered before a seat is looked for, so one stays a spectator until
    // its connection ends, even if a seat becomes free.
    if (const auto it = m_spectators.find(connection); it != m_spectators.end()) {
        if (m_clock - it->second >= kRepeatWelcomeSeconds) {
            it->second = m_clock;
            SendWelcome(connection, -1);
        }
        return;
    }

    const int seat = FindFreeSeat();
    if (seat < 0) {
        Log(LogLevel::Info, "App", "Orlith Hold server: connection {} joined with every seat taken (spectating)",
            connection);
        m_spectators[connection] = m_clock;
        SendWelcome(connection, -1);
        return;
    }
    if (name.empty()) {
        // The number is a head count taken before this player is added: with two people seated,
        // the third becomes "Player 3".
        name = "Player " + std::to_string(m_peers.size() + 1);
    }
    Unit& unit = m_match->units[static_cast<std::size_t>(seat)];
    unit.isBot = false;
    unit.name = name;
    Peer peer;
    peer.seat = seat;
    peer.name = name;
    peer.lastWelcome = m_clock;
    m_peers.emplace(connection, std::move(peer));
    Log(LogLevel::Info, "App", "Orlith Hold server: '{}' (connection {}) takes seat {} ({} people)", name, connection,
        seat, m_peers.size());
    // The roster is built from the units' names, so it must follow the renaming above.
    BroadcastRoster();
    SendWelcome(connection, seat);
}

// Picks the first bot seat in the team with fewer people, team 0 on a tie, and falls back to the
// other team. With two people in team 0 and one in team 1, team 1 is searched first. Returns -1
// when no bot seat is left.
int ServerSession::FindFreeSeat() const {
    std::array<std::size_t, 2> players{0, 0};
    for (const auto& [connection, peer] : m_peers) {
        const std::uint8_t team = m_match->units[static_cast<std::size_t>(peer.seat)].team;
        if (team < players.size()) {
            ++players[team];
        }
    }
    const std::uint8_t preferred = players[0] > players[1] ? 1 : 0;
    for (const std::uint8_t team : {preferred, static_cast<std::uint8_t>(1 - preferred)}) {
        for (std::size_t i = 0; i < m_match->units.size(); ++i) {
            const Unit& unit = m_match->units[i];
            if (unit.team == team && unit.isBot) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

void ServerSession::HandleInputs(std::uint32_t connection, kavo::net::ByteReader& reader) {
    const auto it = m_peers.find(connection);
    // Spectators and connections without an accepted Hello have no queue, so their inputs are
    // ignored.
    if (it == m_peers.end()) {
        return;
    }
    Peer& peer = it->second;
    for (const InputRecord& record : ReadInputs(reader)) {
        // Each input travels in up to four messages: keep the first copy only.
        if (record.sequence > peer.lastReceived) {
            peer.lastReceived = record.sequence;
            peer.queue.push_back(record);
        }
    }
}

void ServerSession::SendWelcome(std::uint32_t connection, std::int32_t seat) {
    WelcomeMessage welcome;
    welcome.seat = seat;
    welcome.matchNumber = m_matchNumber;
    m_network->SendTo(connection, MakeWelcome(welcome), true);
}

void ServerSession::BroadcastRoster() { m_network->Broadcast(MakeRoster(m_match->units), true); }

// Runs at the start of Step, so a leaver's seat is already a bot's when the commands of that step
// are gathered.
void ServerSession::DropLeavers() {
    const auto gone = [this](std::uint32_t connection) {
        return m_network->GetLink(connection) == SessionNetwork::Link::Gone;
    };
    std::erase_if(m_spectators, [&](const auto& entry) { return gone(entry.first); });
    std::erase_if(m_warnedProtocol, gone);
    bool dropped = false;
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        if (m_network->GetLink(it->first) != SessionNetwork::Link::Gone) {
            ++it;
            continue;
        }
        const Peer& peer = it->second;
        Log(LogLevel::Info, "App", "Orlith Hold server: '{}' left; a bot takes seat {}", peer.name, peer.seat);
        Unit& unit = m_match->units[static_cast<std::size_t>(peer.seat)];
        unit.isBot = true;
        unit.name = m_seatNames[static_cast<std::size_t>(peer.seat)];
        // This ends the life of peer, so the log line and the name lookup have to come before it.
        it = m_peers.erase(it);
        dropped = true;
    }
    if (dropped) {
        BroadcastRoster();
    }
}

void ServerSession::RestartMatch() {
    m_restartTimer = 0.0f;
    ++m_matchNumber;
    // The match is reset before the bots, which are handed the fresh match, and after the number
    // rises, which seeds them.
    m_match->Reset();
    // Later matches play at normal difficulty, seeded by their number.
    m_bots->Reset(*m_match, 1, m_matchNumber);
    for (auto& [connection, peer] : m_peers) {
        // Inputs meant for the finished match must not move units in the new one. The sequence
        // counters stay, because the client's numbers run on across matches.
        peer.queue.clear();
        peer.lastCommand = InputCommand{};
    }
    Log(LogLevel::Info, "App", "Orlith Hold server: match {} started ({} people)", m_matchNumber, m_peers.size());
}

InputCommand ServerSession::TakeCommand(Peer& peer) const {
    // A burst is cut to the newest inputs, but its presses still count.
    bool jump = false;
    bool dash = false;
    bool pulse = false;
    while (peer.queue.size() > kMaxQueuedInputs) {
        const InputCommand& dropped = peer.queue.front().command;
        jump = jump || dropped.jump;
        dash = dash || dropped.dash;
        pulse = pulse || dropped.pulse;
        peer.queue.pop_front();
    }
    // Repeated presses would make one dash fire again on every late step. lastApplied stays too,
    // so the client goes on replaying what has not been applied.
    if (peer.queue.empty()) {
        // Late inputs: keep moving the way the player last moved, without presses.
        InputCommand command = peer.lastCommand;
        command.jump = false;
        command.dash = false;
        command.pulse = false;
        return command;
    }
    const InputRecord record = peer.queue.front();
    peer.queue.pop_front();
    InputCommand command = record.command;
    command.jump = jump || record.command.jump;
    command.dash = dash || record.command.dash;
    command.pulse = pulse || record.command.pulse;
    // The pulse is judged where the player saw its rivals.
    command.rewind = command.pulse ? std::clamp(m_match->elapsed - record.clientTime, 0.0f, kMaxRewind) : 0.0f;
    peer.lastCommand = command;
    // This number also covers the inputs cut above, so the client stops replaying them and is
    // corrected to a position without their movement.
    peer.lastApplied = record.sequence;
    return command;
}

std::vector<MatchEvent> ServerSession::Step(float dt) {
    m_clock += dt;
    DropLeavers();
    if (m_match->over) {
        m_restartTimer += dt;
        if (m_restartTimer >= kRestartSeconds) {
            RestartMatch();
        }
    }

    m_commands.assign(m_match->units.size(), InputCommand{});
    for (auto& [connection, peer] : m_peers) {
        m_commands[static_cast<std::size_t>(peer.seat)] = TakeCommand(peer);
    }
    // Called once the players' commands are in the list, so it must leave their seats alone.
    m_bots->Update(*m_match, dt, m_commands);
    m_match->Step(dt, m_commands);

    // The caller gets the full list, including events that IsSentEvent keeps off the network.
    std::vector<MatchEvent> events = m_match->TakeEvents();
    for (const MatchEvent& event : events) {
        if (IsSentEvent(event)) {
            m_network->Broadcast(MakeEvent(event), true);
        }
    }

    // The counter runs on across matches, because clients drop States whose tick does not rise.
    ++m_stepCounter;
    if (m_stepCounter % 2 == 0) {
        SendState();
    }
    return events;
}

void ServerSession::SendState() {
    // The body is the same for everyone and written once; only the ack in front differs. It is 0
    // for a connection without a seat, which has no inputs to acknowledge.
    const std::vector<std::uint8_t> body = WriteStateBody(*m_match, m_stepCounter, m_matchNumber);
    for (const std::uint32_t connection : m_network->GetConnectedIds()) {
        const auto it = m_peers.find(connection);
        const std::uint32_t ack = it != m_peers.end() ? it->second.lastApplied : 0;
        // Sent unreliably, since the next State replaces a lost one.
        m_network->SendTo(connection, MakeState(ack, body), false);
    }
}

}  // namespace orlith
