#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/net_message.h"
#include "projects/OrlithHold/Source/protocol/input_record.h"
#include "projects/OrlithHold/Source/rules/input_command.h"
#include "projects/OrlithHold/Source/rules/match_event.h"
#include "projects/OrlithHold/Source/session/remote_frame.h"
#include "projects/OrlithHold/Source/session/unit_view.h"

namespace orlith {

class Match;
class SessionNetwork;
struct StateMessage;

/// A client's side of the game: says Hello until the server answers, sends
/// its inputs, predicts its own unit at once and reconciles it with each
/// server State by replaying the inputs the server has not applied yet, and
/// shows every other unit 0.1 s in the past, interpolated between states.
/// The client's match is never stepped as a whole: received unit states are
/// written into it and only the own unit is advanced. Main thread only.
class ClientSession {
public:
    static constexpr float kHelloInterval = 1.0f;  // s between unanswered Hellos
    static constexpr float kViewDelay = 0.1f;      // s the other units are shown in the past
    static constexpr std::size_t kMaxPending = 120;
    static constexpr std::size_t kMaxFrames = 32;
    /// Most received events waiting for the module; older ones are dropped.
    static constexpr std::size_t kMaxEvents = 256;
    /// A clock further than this from the server's jumps instead of blending.
    static constexpr float kClockSnapSeconds = 0.5f;
    /// A correction larger than this (m) is a visible snap, not smoothed.
    static constexpr float kTeleportDistance = 6.0f;

    /// Takes the network and match (neither owned) and the player name,
    /// marks every unit as a bot and starts receiving game messages.
    void Init(SessionNetwork& network, Match& match, const std::string& name);

    /// Stops receiving game messages; call before the network goes away.
    void Detach();

    /// Once per fixed step while the network runs, with this step's input
    /// of the player (or of its autopilot). A seated client's correction
    /// offset fades here (x exp(-8 dt)), with or without rendered frames.
    void Tick(float dt, const InputCommand& command);

    /// Hello {protocol, name} to the server, reliably.
    void SendHello();

    /// A received game message: Welcome, Roster, State and Event; other ids
    /// are ignored.
    void HandleMessage(std::uint32_t connection, const kavo::net::NetMessage& message);

    /// Per rendered frame: the clock moves on by the frame time.
    void AdvanceFrame(float frameDt);

    /// Where a unit is drawn: the own unit predicted plus the fading
    /// correction, any other interpolated at the clock minus 0.1 s. A
    /// default view for an index that is no unit.
    [[nodiscard]] UnitView GetUnitView(int unit) const;

    /// The received events not yet taken; the list is empty afterwards.
    [[nodiscard]] std::vector<MatchEvent> TakeEvents();

    /// The statistics line since the last call, then its counters restart.
    [[nodiscard]] std::string TakeNetStats();

    [[nodiscard]] std::int32_t GetSeat() const { return m_seat; }
    [[nodiscard]] bool IsJoined() const { return m_joined; }
    [[nodiscard]] std::uint16_t GetMatchNumber() const { return m_matchNumber; }
    [[nodiscard]] float GetClock() const { return m_clock; }
    [[nodiscard]] bool IsClockStarted() const { return m_clockStarted; }
    [[nodiscard]] const glm::vec3& GetCorrection() const { return m_correction; }
    [[nodiscard]] const std::deque<InputRecord>& GetPending() const { return m_pending; }
    [[nodiscard]] const std::deque<RemoteFrame>& GetFrames() const { return m_frames; }
    [[nodiscard]] std::uint32_t GetLastTick() const { return m_lastTick; }

private:
    void HandleWelcome(kavo::net::ByteReader& reader);
    void HandleRoster(kavo::net::ByteReader& reader);
    void HandleState(kavo::net::ByteReader& reader);
    void HandleEvent(kavo::net::ByteReader& reader);
    // Puts the own unit on the server's state and replays what the server
    // has not applied yet; the jump goes into the correction offset, except
    // for the seat's first State, which only places the unit.
    void Reconcile(const StateMessage& state);
    [[nodiscard]] UnitView InterpolatedView(int unit) const;

    SessionNetwork* m_network = nullptr;  // not owned
    Match* m_match = nullptr;             // not owned
    std::string m_name;
    std::int32_t m_seat = -1;
    bool m_joined = false;
    std::uint32_t m_seenGeneration = 0;
    float m_helloTimer = 0.0f;  // s until the next Hello
    std::uint16_t m_matchNumber = 0;
    std::uint32_t m_inputSequence = 0;
    std::deque<InputRecord> m_pending;  // sent, not yet acknowledged
    std::deque<RemoteFrame> m_frames;   // received states, oldest first
    float m_clock = 0.0f;  // estimate of the server's elapsed match time
    bool m_clockStarted = false;
    glm::vec3 m_correction{0.0f};  // drawn offset of the own unit, m
    std::vector<MatchEvent> m_events;
    std::uint32_t m_lastTick = 0;
    std::int32_t m_snapshots = 0;
    std::int32_t m_teleports = 0;
    std::int32_t m_errorSamples = 0;
    float m_errorSum = 0.0f;  // m
    float m_errorMax = 0.0f;  // m
    // Seat and connection of the last reconciliation: a State for another
    // seat or connection places the own unit instead of correcting it.
    std::int32_t m_placedSeat = -1;
    std::uint32_t m_placedGeneration = 0;
};

}  // namespace orlith
