/*
 * Converts presence states to names and back through one table.
 */
#include "engine/online/services/presence_state.h"

namespace kavo::online {
namespace {

// Indexed by the enum's value, so the order must follow PresenceState and the length must match
// the 5 below.
constexpr const char* kNames[] = {"Offline", "Online", "Away", "Busy", "InGame"};

}  // namespace

const char* PresenceStateName(PresenceState state) {
    const auto index = static_cast<std::uint8_t>(state);
    return index < 5 ? kNames[index] : kNames[0];
}

PresenceState ParsePresenceState(std::string_view name) {
    for (std::uint8_t i = 0; i < 5; ++i) {
        if (name == kNames[i]) {
            return static_cast<PresenceState>(i);
        }
    }
    return PresenceState::Offline;
}

}  // namespace kavo::online
