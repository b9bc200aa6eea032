#pragma once

#include <cstdint>
#include <string>

namespace kavo::online {

/// The signed-in user's progress on one achievement.
struct AchievementState {
    std::string id;
    std::uint32_t progress = 0;
    bool unlocked = false;
    std::uint64_t unlockedAt = 0;  // seconds since 1970-01-01 UTC; 0 while locked

    bool operator==(const AchievementState&) const = default;
};

}  // namespace kavo::online
