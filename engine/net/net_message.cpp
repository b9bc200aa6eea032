/*
 * Packs a message into bytes, with type at 0, sequence at 1, payload size at 3 and the payload
 * from kHeaderSize on, and unpacks it again.
 */
#include "engine/net/net_message.h"

#include <cstring>

namespace kavo::net {

void NetMessage::Finalize() {
    payload = writeBuffer;
    length = static_cast<std::uint16_t>(payload.size());
}

// Reads payload, not writeBuffer, so written data goes out only once Finalize has copied it over.
std::vector<std::uint8_t> NetMessage::Serialize() const {
    std::vector<std::uint8_t> bytes(kHeaderSize + payload.size());
    const auto size = static_cast<std::uint16_t>(payload.size());
    bytes[0] = type;
    std::memcpy(&bytes[1], &sequence, sizeof sequence);
    std::memcpy(&bytes[3], &size, sizeof size);
    // An empty payload leaves no element at kHeaderSize to take the address of.
    if (!payload.empty()) {
        std::memcpy(&bytes[kHeaderSize], payload.data(), payload.size());
    }
    return bytes;
}

std::optional<NetMessage> NetMessage::Parse(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < kHeaderSize) {
        return std::nullopt;
    }
    NetMessage message;
    message.type = data[0];
    std::memcpy(&message.sequence, data + 1, sizeof message.sequence);
    std::memcpy(&message.length, data + 3, sizeof message.length);
    message.payload.assign(data + kHeaderSize, data + size);
    return message;
}

}  // namespace kavo::net
