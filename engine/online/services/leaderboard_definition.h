#pragma once

#include <string>

namespace kavo::online {

/// The description of one board.
struct LeaderboardDefinition {
    std::string id;  // the key; an empty id is refused by DefineBoard
    std::string displayName;
    bool descending = true;  // true: higher scores rank first

    bool operator==(const LeaderboardDefinition&) const = default;
};

}  // namespace kavo::online
