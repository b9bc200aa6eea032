#pragma once

#include <cstddef>

#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/net_message.h"
#include "projects/OrlithHold/Source/rules/match_event.h"

namespace orlith {

/// True for the events the server sends: every kind but Pulse and Respawned,
/// which clients see through the State fields.
[[nodiscard]] bool IsSentEvent(const MatchEvent& event);

/// Event (server to everyone), 15 bytes: kind, unit, other unit, orlith
/// (i32 each, -1 none) and team (255 none).
[[nodiscard]] kavo::net::NetMessage MakeEvent(const MatchEvent& event);

/// The body after the id; missing fields read as 0.
[[nodiscard]] MatchEvent ReadEvent(kavo::net::ByteReader& reader);

/// True when every index of the event is -1 or names one of the receiver's
/// units and orliths, and its team is 0, 1 or 255: only such an event may be
/// shown or looked up.
[[nodiscard]] bool IsEventInRange(const MatchEvent& event, std::size_t unitCount, std::size_t orlithCount);

}  // namespace orlith
