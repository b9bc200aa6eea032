/*
 * Decodes a payload through one position that only moves forward. Fixed-size reads go through
 * Take, which copies the whole value or zeroes it and jumps to the end. After such a miss the
 * later reads give zeros or empty strings too, so a truncated payload needs no check after each
 * field.
 */
#include "engine/net/byte_reader.h"

#include <cstring>

namespace kavo::net {

bool ByteReader::Take(void* out, std::size_t count) {
    // Comparing with what remains, not adding to the position, keeps a huge count from wrapping
    // around.
    if (Remaining() < count) {
        m_position = m_size;
        std::memset(out, 0, count);
        return false;
    }
    if (count > 0) {
        std::memcpy(out, m_data + m_position, count);
    }
    m_position += count;
    return true;
}

std::uint8_t ByteReader::ReadU8() {
    std::uint8_t value = 0;
    Take(&value, sizeof value);
    return value;
}

std::uint16_t ByteReader::ReadU16() {
    std::uint16_t value = 0;
    Take(&value, sizeof value);
    return value;
}

std::uint32_t ByteReader::ReadU32() {
    std::uint32_t value = 0;
    Take(&value, sizeof value);
    return value;
}

float ByteReader::ReadF32() {
    float value = 0.0f;
    Take(&value, sizeof value);
    return value;
}

void ByteReader::ReadBytes(void* destination, std::size_t count) {
    Take(destination, count);
}

std::string ByteReader::ReadString() {
    const std::uint32_t length = ReadU32();
    // A length that could not be read is also 0 and ends here.
    if (length == 0) {
        return {};
    }
    // A length of 10 with 4 bytes left gives an empty string, not the 4 bytes.
    if (Remaining() < length) {
        m_position = m_size;
        return {};
    }
    std::string text(reinterpret_cast<const char*>(m_data + m_position), length);
    m_position += length;
    return text;
}

void ByteReader::Skip(std::size_t count) {
    m_position = Remaining() < count ? m_size : m_position + count;
}

}  // namespace kavo::net
