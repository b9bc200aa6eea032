#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/net_message.h"
#include "projects/OrlithHold/Source/rules/unit.h"

namespace orlith {

/// Roster (server to everyone): a u8 unit count (modulo 256), then per unit
/// its name and a u8 bot flag, in unit order.
[[nodiscard]] kavo::net::NetMessage MakeRoster(const std::vector<Unit>& units);

/// The names of the first entries, at most `limit` of them (the reader's own
/// unit count); entries past it are not read, bot flags are skipped.
[[nodiscard]] std::vector<std::string> ReadRosterNames(kavo::net::ByteReader& reader, std::size_t limit);

}  // namespace orlith
