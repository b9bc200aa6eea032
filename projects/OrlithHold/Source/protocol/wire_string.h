#pragma once

#include <string_view>

#include "engine/net/messages/byte_writer.h"

namespace orlith {

/// A game-protocol string: a u32 byte count, then the bytes as they are (no
/// terminator, no check of the encoding). Read back with ByteReader::ReadString.
void WriteWireString(kavo::net::ByteWriter& writer, std::string_view text);

}  // namespace orlith
