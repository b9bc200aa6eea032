#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/net_message.h"
#include "projects/OrlithHold/Source/protocol/input_record.h"
#include "projects/OrlithHold/Source/rules/input_command.h"
#include "projects/OrlithHold/Source/rules/match_event.h"

namespace orlith {

class Bots;
class Match;
class SessionNetwork;

/// A dedicated server's side of the game: seats players who say Hello in
/// bot units (or lets them watch), queues their inputs and feeds one per
/// seat and step into the match beside the bots, broadcasts the match's
/// events, sends every connection the match state every second step,
/// restarts a finished match after 8 s and gives a leaver's seat back to its
/// bot. Main thread only.
class ServerSession {
public:
    /// Most inputs a seat may have waiting when a step begins; older ones
    /// are dropped, their presses kept.
    static constexpr std::size_t kMaxQueuedInputs = 6;
    /// Seconds a finished match stands before the next one starts.
    static constexpr float kRestartSeconds = 8.0f;
    /// A connection that repeats Hello hears Welcome again at most this often
    /// (seconds): the client's own Hello interval, so an honest client whose
    /// Welcome was slow is answered and a flood costs nothing.
    static constexpr double kRepeatWelcomeSeconds = 1.0;

    /// A connection that holds a seat.
    struct Peer {
        std::int32_t seat = -1;  // the unit it controls
        std::string name;        // also the unit's name
        std::deque<InputRecord> queue;  // received, not yet applied, oldest first
        std::uint32_t lastReceived = 0;  // highest sequence queued so far
        std::uint32_t lastApplied = 0;   // sequence applied last: the State's ack
        InputCommand lastCommand;        // reused while the queue is empty
        double lastWelcome = 0.0;        // session clock of the last Welcome sent
    };

    /// Takes the network, match and bots (none owned, all outliving the
    /// session's use), zero commands for every unit and every unit's current
    /// name as its seat's bot name, and starts receiving game messages.
    void Init(SessionNetwork& network, Match& match, Bots& bots);

    /// Stops receiving game messages; call before the network goes away.
    void Detach();

    /// A received game message: Hello and Inputs; other ids are ignored.
    void HandleMessage(std::uint32_t connection, const kavo::net::NetMessage& message);

    /// Welcome {protocol, seat, match number} to one connection, reliably.
    void SendWelcome(std::uint32_t connection, std::int32_t seat);
    /// Every unit's name and bot flag to every connection, reliably.
    void BroadcastRoster();
    /// Hands the seat of every peer whose connection is gone back to its bot.
    void DropLeavers();

    /// One fixed step of the served match: leavers, the restart of a
    /// finished match, one input per seat, the bots, the match step, the
    /// events out and (every second step) the state out. Returns every event
    /// of the step for the module to show.
    [[nodiscard]] std::vector<MatchEvent> Step(float dt);

    [[nodiscard]] const std::map<std::uint32_t, Peer>& GetPeers() const { return m_peers; }
    [[nodiscard]] std::uint16_t GetMatchNumber() const { return m_matchNumber; }
    [[nodiscard]] std::uint32_t GetStepCounter() const { return m_stepCounter; }
    /// Connections watching because every seat was taken.
    [[nodiscard]] std::size_t GetSpectatorCount() const { return m_spectators.size(); }

private:
    void HandleHello(std::uint32_t connection, kavo::net::ByteReader& reader);
    void HandleInputs(std::uint32_t connection, kavo::net::ByteReader& reader);
    // The first bot unit of the team with fewer players (team 0 on a tie),
    // else of the other team; -1 when every seat is taken.
    [[nodiscard]] int FindFreeSeat() const;
    void RestartMatch();
    // This step's command of a seated peer from its queue.
    [[nodiscard]] InputCommand TakeCommand(Peer& peer) const;
    void SendState();

    SessionNetwork* m_network = nullptr;  // not owned
    Match* m_match = nullptr;             // not owned
    Bots* m_bots = nullptr;               // not owned
    std::map<std::uint32_t, Peer> m_peers;  // by connection id, ascending
    // Spectating connections: session clock of the last Welcome sent.
    std::map<std::uint32_t, double> m_spectators;
    // Connections already warned about a protocol mismatch.
    std::set<std::uint32_t> m_warnedProtocol;
    double m_clock = 0.0;  // s of steps since Init
    std::vector<InputCommand> m_commands;   // this step's input of every unit
    std::vector<std::string> m_seatNames;   // every unit's bot name
    std::uint16_t m_matchNumber = 1;
    std::uint32_t m_stepCounter = 0;
    float m_restartTimer = 0.0f;  // s since the match ended
};

}  // namespace orlith
