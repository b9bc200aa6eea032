#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/net/messages/byte_writer.h"
#include "engine/net/messages/message_type.h"

namespace kavo::net {

/// One engine message: a 5-byte little-endian header (type, sequence, payload
/// size) and the payload. Built by appending to the write buffer and calling
/// Finalize once; parsed from received bytes with Parse.
struct NetMessage {
    static constexpr std::size_t kHeaderSize = 5;

    std::uint8_t type = 0;
    std::uint16_t sequence = 0;  // the ping counter for Ping and Pong; 0 otherwise
    std::uint16_t length = 0;    // payload size truncated to 16 bits
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> writeBuffer;  // bytes appended while building

    NetMessage() = default;
    NetMessage(std::uint8_t messageType, std::uint16_t messageSequence)
        : type(messageType), sequence(messageSequence) {}
    NetMessage(MessageType messageType, std::uint16_t messageSequence)
        : NetMessage(static_cast<std::uint8_t>(messageType), messageSequence) {}

    /// A writer that appends to the write buffer.
    [[nodiscard]] ByteWriter Writer() { return ByteWriter(writeBuffer); }

    /// The payload becomes a copy of the write buffer; length its size
    /// truncated to 16 bits.
    void Finalize();

    /// Header (with the payload's real size, truncated to 16 bits) and payload.
    [[nodiscard]] std::vector<std::uint8_t> Serialize() const;
    /// Serialize into `out` (replacing its contents), so a sender can reuse
    /// one buffer.
    void SerializeInto(std::vector<std::uint8_t>& out) const;

    /// The message in received bytes; none for fewer than 5 bytes. The
    /// payload is every byte after the header, whatever the length field says,
    /// so payloads above 65535 bytes arrive whole.
    [[nodiscard]] static std::optional<NetMessage> Parse(const std::uint8_t* data, std::size_t size);
    /// Parse into `message` (type, sequence, length and payload replaced;
    /// the write buffer kept), reusing its payload's storage; false, with
    /// `message` unchanged, for fewer than 5 bytes.
    [[nodiscard]] static bool ParseInto(const std::uint8_t* data, std::size_t size, NetMessage& message);
};

}  // namespace kavo::net
