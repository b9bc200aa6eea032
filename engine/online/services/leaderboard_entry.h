#pragma once

#include <cstdint>
#include <string>

namespace kavo::online {

/// One user's best entry on a board.
struct LeaderboardEntry {
    std::string uid;
    std::string displayName;  // as when the entry was last improved
    std::int64_t score = 0;
    std::uint64_t submittedAt = 0;  // seconds since 1970-01-01 UTC of the current score

    bool operator==(const LeaderboardEntry&) const = default;
};

}  // namespace kavo::online
