/*
 * Holds the two reads that cover a variable number of bytes, both bounded by what remains.
 */
#include "engine/net/messages/byte_reader.h"

namespace kavo::net {

std::string ByteReader::ReadString() {
    const std::uint32_t length = ReadU32();
    if (length == 0) {
        return {};
    }
    // Checked before the string is built, so a false length allocates nothing.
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
