#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlith {

/// The official server the title menu's "Play Online" joins, as
/// `online.json` names it. Without an address there is no such row.
struct OfficialServer {
    std::string name;     // shown in join messages
    std::string address;  // host or host:port; empty: none
    std::string key;      // the server's public key, 64 hex digits; empty: not pinned
};

/// What reading `online.json` did.
enum class OnlineConfigRead : std::uint8_t {
    Ignored,  // not an object with an object "official": nothing changed
    Read,     // the official server was set
    BadKey,   // set, but the key is not 64 hex digits: the address was emptied
};

/// Reads the text of `online.json` (comments allowed) into the official
/// server: "name" ("Public server" when absent), "address" and "key" (empty
/// when absent). A member that is not a string counts as absent.
[[nodiscard]] OnlineConfigRead ParseOnlineConfig(std::string_view text, OfficialServer& official);

}  // namespace orlith
