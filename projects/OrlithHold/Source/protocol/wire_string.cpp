/*
 * Appends a string to a message, its size narrowed to 32 bits ahead of the bytes.
 */
#include "projects/OrlithHold/Source/protocol/wire_string.h"

#include <cstdint>

namespace orlith {

void WriteWireString(kavo::net::ByteWriter& writer, std::string_view text) {
    writer.WriteU32(static_cast<std::uint32_t>(text.size()));
    writer.WriteBytes(text.data(), text.size());
}

}  // namespace orlith
