/*
 * Sends the unit names with their bot flags and reads back the names alone. An entry has no index
 * of its own: its place in the message is the unit's index, so both sides must hold the units in
 * the same order.
 */
#include "projects/OrlithHold/Source/protocol/roster_message.h"

#include <algorithm>
#include <cstdint>

#include "projects/OrlithHold/Source/protocol/game_protocol.h"
#include "projects/OrlithHold/Source/protocol/wire_string.h"

namespace orlith {

kavo::net::NetMessage MakeRoster(const std::vector<Unit>& units) {
    kavo::net::NetMessage message = MakeGameMessage(GameMessageId::Roster);
    kavo::net::ByteWriter writer = message.Writer();
    writer.WriteU8(static_cast<std::uint8_t>(units.size()));
    for (const Unit& unit : units) {
        WriteWireString(writer, unit.name);
        writer.WriteU8(unit.isBot ? 1 : 0);
    }
    message.Finalize();
    return message;
}

std::vector<std::string> ReadRosterNames(kavo::net::ByteReader& reader, std::size_t limit) {
    // With a count of 12 and a limit of 8, eight names are read.
    const std::size_t count = std::min<std::size_t>(reader.ReadU8(), limit);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(reader.ReadString());
        // Steps over the bot flag; without this the next name's length would be read one byte off.
        reader.Skip(1);
    }
    return names;
}

}  // namespace orlith
