#pragma once

#include <cstdint>
#include <string>

namespace kavo::online {

/// One entry of the achievements catalogue, defined afresh at every start.
struct AchievementDefinition {
    std::string id;  // the key; an empty id is never stored
    std::string displayName;
    std::string description;        // one sentence
    std::uint32_t maxProgress = 1;  // progress at which the achievement is complete

    bool operator==(const AchievementDefinition&) const = default;
};

}  // namespace kavo::online
