/*
 * Turns match events into network messages and back, and holds the two tests around that trip.
 * IsSentEvent tells which kinds travel at all, MakeEvent writes the fields, and ReadEvent takes
 * them back in the same order without judging them. IsEventInRange is the step to run on a read
 * event before its indices are used.
 */
#include "projects/OrlithHold/Source/protocol/event_message.h"

#include <cstdint>

#include "projects/OrlithHold/Source/protocol/game_protocol.h"
#include "projects/OrlithHold/Source/protocol/team_value.h"

namespace orlith {

namespace {

// -1 (none) or an index below the count.
bool IsIndexOrNone(std::int32_t index, std::size_t count) {
    // With a count of 8 this accepts -1 to 7 and refuses -2 and 8.
    return index == -1 || (index >= 0 && static_cast<std::size_t>(index) < count);
}

}  // namespace

bool IsSentEvent(const MatchEvent& event) {
    return event.kind != static_cast<std::uint8_t>(MatchEventKind::Pulse) &&
           event.kind != static_cast<std::uint8_t>(MatchEventKind::Respawned);
}

kavo::net::NetMessage MakeEvent(const MatchEvent& event) {
    kavo::net::NetMessage message = MakeGameMessage(GameMessageId::Event);
    kavo::net::ByteWriter writer = message.Writer();
    writer.WriteU8(event.kind);
    // The cast keeps the bit pattern, so -1 travels as 0xFFFFFFFF and ReadEvent's cast back gives
    // -1 again.
    writer.WriteU32(static_cast<std::uint32_t>(event.unit));
    writer.WriteU32(static_cast<std::uint32_t>(event.other));
    writer.WriteU32(static_cast<std::uint32_t>(event.orlith));
    writer.WriteU8(event.team);
    message.Finalize();
    return message;
}

MatchEvent ReadEvent(kavo::net::ByteReader& reader) {
    MatchEvent event;
    event.kind = reader.ReadU8();
    event.unit = static_cast<std::int32_t>(reader.ReadU32());
    event.other = static_cast<std::int32_t>(reader.ReadU32());
    event.orlith = static_cast<std::int32_t>(reader.ReadU32());
    event.team = reader.ReadU8();
    return event;
}

bool IsEventInRange(const MatchEvent& event, std::size_t unitCount, std::size_t orlithCount) {
    // The kind is not tested here.
    return IsIndexOrNone(event.unit, unitCount) && IsIndexOrNone(event.other, unitCount) &&
           IsIndexOrNone(event.orlith, orlithCount) && IsTeamOrNone(event.team);
}

}  // namespace orlith
