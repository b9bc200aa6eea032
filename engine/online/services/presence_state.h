#pragma once

#include <cstdint>
#include <string_view>

namespace kavo::online {

/// A user's presence; the names of PresenceStateName are the texts of the
/// files and the wire. Offline is the default and every failed query's answer.
enum class PresenceState : std::uint8_t {
    Offline = 0,
    Online = 1,
    Away = 2,
    Busy = 3,
    InGame = 4,
};

/// "Offline", "Online", "Away", "Busy" or "InGame"; "Offline" for any value outside 0..4.
[[nodiscard]] const char* PresenceStateName(PresenceState state);

/// The state of an exact, case-sensitive name; Offline for any other text.
[[nodiscard]] PresenceState ParsePresenceState(std::string_view name);

}  // namespace kavo::online
