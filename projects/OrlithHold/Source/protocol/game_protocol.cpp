/*
 * Starts and opens game messages: the sender's half puts the id in front of the body, and the
 * receiver's half takes it off so a body reader can follow.
 */
#include "projects/OrlithHold/Source/protocol/game_protocol.h"

#include "engine/net/messages/message_type.h"

namespace orlith {

kavo::net::NetMessage MakeGameMessage(GameMessageId id) {
    kavo::net::NetMessage message(kavo::net::MessageType::Game, 0);
    message.Writer().WriteU8(static_cast<std::uint8_t>(id));
    return message;
}

kavo::net::ByteReader OpenGameMessage(const kavo::net::NetMessage& message, std::uint8_t& id) {
    kavo::net::ByteReader reader(message.payload.data(), message.payload.size());
    id = reader.ReadU8();
    return reader;
}

}  // namespace orlith
