/*
 * Pins the wire form of a message: a type byte, a 16-bit sequence and a 16-bit length, both
 * little-endian, then the payload. Writers fill a buffer that Finalize turns into payload and
 * length; Serialize then gives the bytes and Parse reads them back. Parse takes the payload size
 * from the bytes it is given, not from the length field.
 */
#include "engine/net/messages/net_message.h"

#include <gtest/gtest.h>

namespace kavo::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(NetMessageTest, SerializesTheHeaderAndPayloadByteForByte) {
    NetMessage empty(MessageType::Connect, 0);
    empty.Finalize();
    EXPECT_EQ(empty.Serialize(), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00}));

    NetMessage ping(MessageType::Ping, 258);
    ping.Finalize();
    // Sequence 258 is 0x0102, so its low byte 0x02 goes first.
    EXPECT_EQ(ping.Serialize(), (Bytes{0x06, 0x02, 0x01, 0x00, 0x00}));

    NetMessage accept(MessageType::Accept, 0);
    accept.Writer().WriteU8(3);
    accept.Finalize();
    EXPECT_EQ(accept.length, 1);
    EXPECT_EQ(accept.Serialize(), (Bytes{0x01, 0x00, 0x00, 0x01, 0x00, 0x03}));
}

TEST(NetMessageTest, WriterAppendsLittleEndianValues) {
    NetMessage message(MessageType::Game, 0);
    ByteWriter writer = message.Writer();
    writer.WriteU8(0xAB);
    writer.WriteU16(0x0102);
    writer.WriteU32(0x01020304);
    writer.WriteF32(1.0f);
    const std::uint8_t raw[] = {9, 8};
    writer.WriteBytes(raw, sizeof raw);
    writer.WriteBytes(nullptr, 0);
    EXPECT_TRUE(message.payload.empty());  // only Finalize copies the buffer
    message.Finalize();
    EXPECT_EQ(message.payload, (Bytes{0xAB, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F, 9, 8}));
}

TEST(NetMessageTest, ParseTakesEveryByteAfterTheHeader) {
    const Bytes four = {0x09, 0, 0, 0};
    // The header alone needs five bytes, so four are refused, as is an empty input.
    EXPECT_FALSE(NetMessage::Parse(four.data(), four.size()).has_value());
    EXPECT_FALSE(NetMessage::Parse(nullptr, 0).has_value());

    const Bytes five = {0x07, 0x02, 0x01, 0x00, 0x00};
    const auto pong = NetMessage::Parse(five.data(), five.size());
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(pong->type, 7);
    EXPECT_EQ(pong->sequence, 258);
    EXPECT_TRUE(pong->payload.empty());

    Bytes mislabelled = {0x09, 0, 0, 0x02, 0x00};
    mislabelled.resize(15, 0x55);
    const auto game = NetMessage::Parse(mislabelled.data(), mislabelled.size());
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->length, 2);
    // The length field says 2, but 15 bytes minus the 5 of the header leave 10, and all of them
    // are kept.
    EXPECT_EQ(game->payload.size(), 10u);
}

TEST(NetMessageTest, PayloadLongerThanTheLengthFieldArrivesWhole) {
    NetMessage snapshot(MessageType::Snapshot, 0);
    Bytes body(70000);
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<std::uint8_t>(i * 7);
    }
    snapshot.Writer().WriteBytes(body.data(), body.size());
    snapshot.Finalize();
    // The field holds 16 bits, so 70000 is stored as 70000 - 65536 = 4464 while the payload keeps
    // its full size.
    EXPECT_EQ(snapshot.length, 70000 & 0xFFFF);
    const Bytes wire = snapshot.Serialize();
    ASSERT_EQ(wire.size(), 70005u);
    EXPECT_EQ(wire[3] | (wire[4] << 8), 70000 & 0xFFFF);

    const auto parsed = NetMessage::Parse(wire.data(), wire.size());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->payload, body);
}

}  // namespace
}  // namespace kavo::net
