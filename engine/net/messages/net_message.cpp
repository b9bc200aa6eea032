/*
 * Turns engine messages into flat bytes and back. The vector and optional forms wrap the in-place
 * ones, so each direction has its layout in one place. Integers are copied in the machine's own
 * byte order, so the little-endian wire format relies on a little-endian machine.
 */
#include "engine/net/messages/net_message.h"

#include <cstring>

namespace kavo::net {

void NetMessage::Finalize() {
    payload = writeBuffer;
    length = static_cast<std::uint16_t>(payload.size());
}

std::vector<std::uint8_t> NetMessage::Serialize() const {
    std::vector<std::uint8_t> bytes;
    SerializeInto(bytes);
    return bytes;
}

void NetMessage::SerializeInto(std::vector<std::uint8_t>& out) const {
    // Taken from the payload and not from the length field, so the header follows the payload even
    // without Finalize; 65541 bytes are announced as 5.
    const auto size = static_cast<std::uint16_t>(payload.size());
    std::uint8_t header[kHeaderSize];
    header[0] = type;
    std::memcpy(&header[1], &sequence, sizeof sequence);
    std::memcpy(&header[3], &size, sizeof size);
    out.clear();
    out.reserve(kHeaderSize + payload.size());
    out.insert(out.end(), header, header + kHeaderSize);
    out.insert(out.end(), payload.begin(), payload.end());
}

std::optional<NetMessage> NetMessage::Parse(const std::uint8_t* data, std::size_t size) {
    NetMessage message;
    if (!ParseInto(data, size, message)) {
        return std::nullopt;
    }
    return message;
}

bool NetMessage::ParseInto(const std::uint8_t* data, std::size_t size, NetMessage& message) {
    if (data == nullptr || size < kHeaderSize) {
        return false;
    }
    message.type = data[0];
    std::memcpy(&message.sequence, data + 1, sizeof message.sequence);
    std::memcpy(&message.length, data + 3, sizeof message.length);
    message.payload.assign(data + kHeaderSize, data + size);
    return true;
}

}  // namespace kavo::net
