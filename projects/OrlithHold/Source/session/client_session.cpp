/*
 * Keeps one player's copy of a networked match in step with the server's. Tick sends the
 * introduction and then one predicted input per step, HandleMessage takes in what comes back, and
 * GetUnitView turns both into units to draw. m_pending ties sending to receiving: Tick appends
 * inputs, Reconcile drops the acknowledged ones and replays the rest. m_clock is moved by
 * HandleState and AdvanceFrame; it decides where other units are interpolated and which time is
 * stamped on an input. Init has to come first, since the message handlers use the match without a
 * check.
 */
#include "projects/OrlithHold/Source/session/client_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/geometric.hpp>

#include "engine/core/log.h"
#include "projects/OrlithHold/Source/protocol/event_message.h"
#include "projects/OrlithHold/Source/protocol/game_protocol.h"
#include "projects/OrlithHold/Source/protocol/hello_message.h"
#include "projects/OrlithHold/Source/protocol/inputs_message.h"
#include "projects/OrlithHold/Source/protocol/roster_message.h"
#include "projects/OrlithHold/Source/protocol/state_message.h"
#include "projects/OrlithHold/Source/protocol/welcome_message.h"
#include "projects/OrlithHold/Source/rules/match.h"
#include "projects/OrlithHold/Source/rules/wrap_angle.h"
#include "projects/OrlithHold/Source/session/session_network.h"

namespace orlith {

namespace {

using kavo::core::Log;
using kavo::core::LogLevel;

// Reconcile replays with this step, not with the dt given to Tick. The two must be equal, or a
// replay ends elsewhere than the first prediction did.
constexpr float kReplayStep = 1.0f / 60.0f;
// Ticks by which a newer state may trail the last one: a server whose step
// counter started over.
constexpr std::uint32_t kTickRestart = 1000000;
// The share of the gap to the server's clock closed per state.
constexpr float kClockBlend = 0.1f;
// At a 1/60 s step the offset shrinks by exp(-8/60), about 0.875, per Tick: 1 m is down to about
// 0.45 m after 0.1 s and 0.02 m after 0.5 s.
constexpr float kCorrectionFadeRate = 8.0f;  // 1/s

}  // namespace

void ClientSession::Init(SessionNetwork& network, Match& match, const std::string& name) {
    m_network = &network;
    m_match = &match;
    m_name = name;
    // Every unit is the server's to drive.
    for (Unit& unit : match.units) {
        unit.isBot = true;
    }
    // The handler captures this object, so the session must neither move nor be destroyed before
    // Detach has cleared it.
    m_network->SetGameHandler(
        [this](std::uint32_t connection, const kavo::net::NetMessage& message) { HandleMessage(connection, message); });
}

void ClientSession::Detach() {
    if (m_network != nullptr) {
        m_network->SetGameHandler(nullptr);
        m_network = nullptr;
    }
}

void ClientSession::Tick(float dt, const InputCommand& command) {
    if (m_network == nullptr || !m_network->IsRunning() ||
        m_network->GetLink(m_network->GetServerConnection()) != SessionNetwork::Link::Connected) {
        // Seat, frames and clock stay until the generation changes, so units can still be drawn
        // while the link is down.
        m_joined = false;
        return;
    }
    // A new or renewed connection starts the introduction over.
    if (m_network->GetSessionGeneration() != m_seenGeneration) {
        m_seenGeneration = m_network->GetSessionGeneration();
        m_joined = false;
        m_seat = -1;
        m_pending.clear();
        m_frames.clear();
        m_clockStarted = false;
        // A new server may count from a low tick; measured against the old value, its States would
        // be dropped as stale.
        m_lastTick = 0;
        // Zero lets the first Hello go out in this same Tick.
        m_helloTimer = 0.0f;
    }
    if (!m_joined) {
        m_helloTimer -= dt;
        if (m_helloTimer <= 0.0f) {
            SendHello();
            m_helloTimer = kHelloInterval;
        }
        return;
    }
    if (m_seat < 0) {
        return;
    }
    // The offset fades with simulated time, in every role: a client without
    // frames (headless) would otherwise pile up small corrections until they
    // look like a teleport.
    m_correction *= std::exp(-kCorrectionFadeRate * dt);
    if (m_match->over) {
        // Nothing is sent until the next match's states arrive.
        m_pending.clear();
        return;
    }

    // Numbers start at 1 and run on across matches and connections, so an ack of 0 removes nothing
    // from m_pending.
    ++m_inputSequence;
    InputRecord record;
    record.sequence = m_inputSequence;
    record.command = command;
    // This is the moment at which the other units are drawn, not the current clock; the server
    // derives the rewind of a pulse from it.
    record.clientTime = m_clock - kViewDelay;
    m_match->PredictUnit(m_seat, command, dt);
    m_pending.push_back(record);
    // Without acknowledgements the list would grow forever. At 60 steps a second it holds two
    // seconds; older inputs can no longer be replayed.
    while (m_pending.size() > kMaxPending) {
        m_pending.pop_front();
    }
    m_network->SendTo(m_network->GetServerConnection(), MakeInputs(m_pending), false);
}

void ClientSession::SendHello() {
    HelloMessage hello;
    hello.name = m_name;
    m_network->SendTo(m_network->GetServerConnection(), MakeHello(hello), true);
}

void ClientSession::HandleMessage(std::uint32_t /*connection*/, const kavo::net::NetMessage& message) {
    std::uint8_t id = 0;
    kavo::net::ByteReader reader = OpenGameMessage(message, id);
    switch (static_cast<GameMessageId>(id)) {
        case GameMessageId::Welcome:
            HandleWelcome(reader);
            break;
        case GameMessageId::Roster:
            HandleRoster(reader);
            break;
        case GameMessageId::State:
            HandleState(reader);
            break;
        case GameMessageId::Event:
            HandleEvent(reader);
            break;
        default:
            break;
    }
}

void ClientSession::HandleWelcome(kavo::net::ByteReader& reader) {
    const WelcomeMessage welcome = ReadWelcome(reader);
    if (welcome.protocol != kProtocolVersion) {
        Log(LogLevel::Error, "App", "Orlith Hold: the server speaks protocol {}, this client {}", welcome.protocol,
            kProtocolVersion);
        return;
    }
    // Compared before the members change, so a repeated Welcome for the same seat logs nothing.
    if (!m_joined || welcome.seat != m_seat) {
        Log(LogLevel::Info, "App", "Orlith Hold: joined match {} in seat {}", welcome.matchNumber, welcome.seat);
    }
    m_joined = true;
    // A seat outside the unit list counts as none, because Reconcile indexes the units with m_seat
    // unchecked.
    const bool seated = welcome.seat >= 0 && static_cast<std::size_t>(welcome.seat) < m_match->units.size();
    m_seat = seated ? welcome.seat : -1;
    // Inputs predicted for an earlier seat must not be replayed on this one.
    m_pending.clear();
}

void ClientSession::HandleRoster(kavo::net::ByteReader& reader) {
    const std::vector<std::string> names = ReadRosterNames(reader, m_match->units.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        m_match->units[i].name = names[i];
    }
}

void ClientSession::HandleState(kavo::net::ByteReader& reader) {
    const std::optional<StateMessage> received = ReadState(reader, m_match->orliths.size(), m_match->units.size());
    if (!received) {
        return;
    }
    const StateMessage& state = *received;
    if (state.matchNumber != m_matchNumber) {
        m_matchNumber = state.matchNumber;
        // Old frames with later times would make the check further down refuse the new match's
        // frames.
        m_frames.clear();
        m_clockStarted = false;
    }
    // After tick 5000, tick 5002 passes while 5000 and 4990 are dropped. After tick 2000000, tick
    // 10 passes as a restart. The subtraction cannot wrap, since it is reached only when the new
    // tick is not larger.
    if (!(state.tick > m_lastTick || m_lastTick - state.tick >= kTickRestart)) {
        return;  // stale or repeated
    }
    m_lastTick = state.tick;
    m_match->elapsed = state.elapsed;
    m_match->timeLeft = state.timeLeft;
    m_match->charge[0] = state.charge[0];
    m_match->charge[1] = state.charge[1];
    m_match->over = state.over;
    m_match->winner = state.winner;
    m_match->orliths = state.orliths;
    ++m_snapshots;

    // Frame times rise strictly, which the search in InterpolatedView relies on. A State with an
    // unchanged elapsed time adds no frame.
    if (m_frames.empty() || state.elapsed > m_frames.back().time) {
        RemoteFrame frame;
        frame.time = state.elapsed;
        for (const Unit& unit : state.units) {
            frame.positions.push_back(unit.position);
            frame.yaws.push_back(unit.yaw);
            frame.alive.push_back(unit.alive);
        }
        m_frames.push_back(std::move(frame));
        while (m_frames.size() > kMaxFrames) {
            m_frames.pop_front();
        }
    }

    if (!m_clockStarted) {
        m_clock = state.elapsed;
        m_clockStarted = true;
    }
    // The gap in double: two far-apart finite clocks would overflow a float.
    const double gap = static_cast<double>(state.elapsed) - static_cast<double>(m_clock);
    // A gap of 0.2 s moves the clock by 0.02 s, so uneven arrival hardly shows in the
    // interpolation; a gap of 0.6 s is taken over at once.
    m_clock = std::abs(gap) > kClockSnapSeconds ? state.elapsed
                                                 : static_cast<float>(m_clock + kClockBlend * gap);

    // The own unit is left to Reconcile, which needs its predicted position before the server's
    // overwrites it. Without a seat, m_seat is -1 and every unit is written here.
    for (std::size_t i = 0; i < state.units.size(); ++i) {
        if (static_cast<std::int32_t>(i) != m_seat) {
            m_match->ApplyUnitState(static_cast<int>(i), state.units[i]);
        }
    }
    if (m_seat >= 0) {
        Reconcile(state);
    }
}

void ClientSession::Reconcile(const StateMessage& state) {
    const glm::vec3 before = m_match->units[static_cast<std::size_t>(m_seat)].position;
    m_match->ApplyUnitState(m_seat, state.units[static_cast<std::size_t>(m_seat)]);
    // With inputs 7 to 10 pending and an ack of 8, 7 and 8 are already part of the server's
    // position; only 9 and 10 are replayed on top.
    while (!m_pending.empty() && m_pending.front().sequence <= state.ack) {
        m_pending.pop_front();
    }
    for (const InputRecord& record : m_pending) {
        m_match->PredictUnit(m_seat, record.command, kReplayStep);
    }
    // The first State of a seat (on this connection) places the unit: there
    // is no server position yet that a prediction could have missed.
    if (m_placedSeat != m_seat || m_placedGeneration != m_seenGeneration) {
        m_placedSeat = m_seat;
        m_placedGeneration = m_seenGeneration;
        m_correction = glm::vec3(0.0f);
        return;
    }
    // If the unit was predicted at x = 5.0 and the replay ends at 4.8, the difference is 0.2, and
    // 4.8 + 0.2 draws it where it was.
    const glm::vec3 diff = before - m_match->units[static_cast<std::size_t>(m_seat)].position;
    const float error = glm::length(diff);
    // The drawn unit stays where it was and then fades onto the corrected
    // simulation; a jump too large to hide is shown as it is.
    const glm::vec3 correction = m_correction + diff;
    // The limit applies to the whole offset, the error only to this State's miss: 4 m still fading
    // plus 3 m the same way make a teleport. Teleports stay out of the error statistics.
    if (glm::length(correction) > kTeleportDistance) {
        m_correction = glm::vec3(0.0f);
        ++m_teleports;
        return;
    }
    m_correction = correction;
    ++m_errorSamples;
    m_errorSum += error;
    m_errorMax = std::max(m_errorMax, error);
}

void ClientSession::HandleEvent(kavo::net::ByteReader& reader) {
    const MatchEvent event = ReadEvent(reader);
    if (!IsEventInRange(event, m_match->units.size(), m_match->orliths.size())) {
        return;
    }
    if (m_events.size() >= kMaxEvents) {
        m_events.erase(m_events.begin());
    }
    m_events.push_back(event);
}

// Tick leaves the clock alone, so without rendered frames only States move it.
void ClientSession::AdvanceFrame(float frameDt) { m_clock += frameDt; }

UnitView ClientSession::GetUnitView(int unit) const {
    if (m_match == nullptr || unit < 0 || static_cast<std::size_t>(unit) >= m_match->units.size()) {
        return UnitView{};
    }
    const Unit& u = m_match->units[static_cast<std::size_t>(unit)];
    UnitView view;
    view.stunTimer = u.stunTimer;
    view.sincePulse = u.sincePulse;
    if (unit == m_seat) {
        view.position = u.position + m_correction;
        view.yaw = u.yaw;
        view.alive = u.alive;
        return view;
    }
    // InterpolatedView needs at least one frame. Until one arrives, the unit is drawn where the
    // match has it.
    if (!m_frames.empty()) {
        return InterpolatedView(unit);
    }
    view.position = u.position;
    view.yaw = u.yaw;
    view.alive = u.alive;
    return view;
}

// Finds the two frames around the delayed time and blends them. With the clock at 10.03 s the time
// is 9.93 s; between frames at 9.90 and 10.00 s the weight is 0.3.
UnitView ClientSession::InterpolatedView(int unit) const {
    const auto i = static_cast<std::size_t>(unit);
    const Unit& u = m_match->units[i];
    const float t = m_clock - kViewDelay;
    const RemoteFrame* older = nullptr;
    const RemoteFrame* newer = nullptr;
    for (const RemoteFrame& frame : m_frames) {
        if (frame.time >= t) {
            newer = &frame;
            break;
        }
        older = &frame;
    }
    UnitView view;
    // Frames carry no timers, so these come from the latest state and run ahead of the delayed
    // position.
    view.stunTimer = u.stunTimer;
    view.sincePulse = u.sincePulse;
    // Before the first frame or after the last, both ends are the same frame and the weight is 0:
    // the unit stands still and is not extrapolated.
    const RemoteFrame& a = older != nullptr ? *older : *newer;
    const RemoteFrame& b = newer != nullptr ? *newer : *older;
    // In double: frame times are whatever finite floats the server sent, and
    // their differences must neither overflow nor turn into a NaN weight.
    const double span = static_cast<double>(b.time) - static_cast<double>(a.time);
    const float w = a.time < b.time
                        ? static_cast<float>(std::clamp((static_cast<double>(t) - a.time) / span, 0.0, 1.0))
                        : 0.0f;
    const RemoteFrame& nearer = w < 0.5f ? a : b;
    view.alive = nearer.alive[i];
    // No sliding across a death or a respawn: the unit is drawn at one end.
    view.position = a.alive[i] && b.alive[i] ? a.positions[i] + (b.positions[i] - a.positions[i]) * w
                                             : nearer.positions[i];
    // From 3.0 to -3.0 rad the plain difference is -6; wrapped it is about 0.28, so the unit turns
    // the short way. The result itself may lie slightly beyond pi.
    view.yaw = a.yaws[i] + w * WrapAngle(b.yaws[i] - a.yaws[i]);
    return view;
}

std::vector<MatchEvent> ClientSession::TakeEvents() {
    std::vector<MatchEvent> events;
    events.swap(m_events);
    return events;
}

std::string ClientSession::TakeNetStats() {
    // Without samples the mean is 0, which avoids a division by zero.
    const float mean = m_errorSamples > 0 ? m_errorSum / static_cast<float>(m_errorSamples) : 0.0f;
    char text[200];
    std::snprintf(text, sizeof(text),
                  "snapshots %d, prediction error mean %.3f m max %.3f m, teleports %d, inputs in flight %zu",
                  m_snapshots, static_cast<double>(mean), static_cast<double>(m_errorMax), m_teleports,
                  m_pending.size());
    m_snapshots = 0;
    m_teleports = 0;
    m_errorSamples = 0;
    m_errorSum = 0.0f;
    m_errorMax = 0.0f;
    return text;
}

}  // namespace orlith
