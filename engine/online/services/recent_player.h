#pragma once

#include <cstdint>
#include <string>

namespace kavo::online {

/// One entry of a user's recent players.
struct RecentPlayer {
    std::string uid;          // the other player's id; never empty in a stored list
    std::string displayName;  // as given when the player was last added
    std::uint64_t lastSeen = 0;  // seconds since 1970 of the last addition

    friend bool operator==(const RecentPlayer&, const RecentPlayer&) = default;
};

}  // namespace kavo::online
