/*
 * Writes and reads the Hello body, protocol first and name second on both sides.
 */
#include "projects/OrlithHold/Source/protocol/hello_message.h"

#include "projects/OrlithHold/Source/protocol/wire_string.h"

namespace orlith {

kavo::net::NetMessage MakeHello(const HelloMessage& hello) {
    kavo::net::NetMessage message = MakeGameMessage(GameMessageId::Hello);
    kavo::net::ByteWriter writer = message.Writer();
    writer.WriteU32(hello.protocol);
    WriteWireString(writer, hello.name);
    message.Finalize();
    return message;
}

HelloMessage ReadHello(kavo::net::ByteReader& reader) {
    HelloMessage hello;
    // Any protocol number is returned as read; comparing it with kProtocolVersion is left to the
    // caller, as is cleaning the name.
    hello.protocol = reader.ReadU32();
    hello.name = reader.ReadString();
    return hello;
}

}  // namespace orlith
