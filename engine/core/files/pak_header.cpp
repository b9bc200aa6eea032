/*
 * Converts the pak header to and from its 32 bytes, field by field at fixed offsets, so neither
 * struct padding nor the host's byte order reaches the file. Encode and decode must use the same
 * offsets.
 */
#include "engine/core/files/pak_header.h"

#include <cstring>

#include "engine/core/byte_order.h"

namespace kavo::core {

void EncodePakHeader(const PakHeader& header, std::uint8_t out[kPakHeaderSize]) {
    std::memcpy(out, header.magic, 4);
    StoreLE32(out + 4, header.version);
    StoreLE32(out + 8, header.entryCount);
    StoreLE32(out + 12, header.indexOffset);
    StoreLE32(out + 16, header.indexSize);
    StoreLE32(out + 20, header.flags);
    StoreLE64(out + 24, header.reserved);
}

PakHeader DecodePakHeader(const std::uint8_t in[kPakHeaderSize]) {
    PakHeader header;
    std::memcpy(header.magic, in, 4);
    header.version = LoadLE32(in + 4);
    header.entryCount = LoadLE32(in + 8);
    header.indexOffset = LoadLE32(in + 12);
    header.indexSize = LoadLE32(in + 16);
    header.flags = LoadLE32(in + 20);
    header.reserved = LoadLE64(in + 24);
    return header;
}

bool HasPakMagic(const PakHeader& header) {
    // Compares exactly four bytes, because magic has no terminating zero.
    return std::memcmp(header.magic, "KPAK", 4) == 0;
}

}  // namespace kavo::core
