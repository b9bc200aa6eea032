/*
 * Packs and unpacks the body of a Welcome; both functions must keep the same field order and
 * widths, since nothing in the bytes marks where one field ends.
 */
#include "projects/OrlithHold/Source/protocol/welcome_message.h"

namespace orlith {

kavo::net::NetMessage MakeWelcome(const WelcomeMessage& welcome) {
    kavo::net::NetMessage message = MakeGameMessage(GameMessageId::Welcome);
    kavo::net::ByteWriter writer = message.Writer();
    writer.WriteU32(welcome.protocol);
    writer.WriteU32(static_cast<std::uint32_t>(welcome.seat));
    writer.WriteU16(welcome.matchNumber);
    message.Finalize();
    return message;
}

WelcomeMessage ReadWelcome(kavo::net::ByteReader& reader) {
    WelcomeMessage welcome;
    welcome.protocol = reader.ReadU32();
    // A spectator's -1 travels as 0xFFFFFFFF and casts back to -1.
    welcome.seat = static_cast<std::int32_t>(reader.ReadU32());
    welcome.matchNumber = reader.ReadU16();
    return welcome;
}

}  // namespace orlith
