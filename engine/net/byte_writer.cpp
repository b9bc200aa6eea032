/*
 * Appends values to a borrowed byte vector by copying their memory through WriteBytes.
 */
#include "engine/net/byte_writer.h"

#include <bit>
#include <cstring>

namespace kavo::net {

// No write swaps bytes, so a big-endian host would emit them reversed.
static_assert(std::endian::native == std::endian::little, "the wire is little-endian and so is the host");

void ByteWriter::WriteU16(std::uint16_t value) {
    WriteBytes(&value, sizeof value);
}

void ByteWriter::WriteU32(std::uint32_t value) {
    WriteBytes(&value, sizeof value);
}

void ByteWriter::WriteF32(float value) {
    WriteBytes(&value, sizeof value);
}

void ByteWriter::WriteBytes(const void* data, std::size_t count) {
    // An empty write may pass null data, as nothing is read.
    if (count == 0) {
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_out->insert(m_out->end(), bytes, bytes + count);
}

}  // namespace kavo::net
