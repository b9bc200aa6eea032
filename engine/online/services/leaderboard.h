#pragma once

#include <string>
#include <vector>

#include "engine/online/services/leaderboard_entry.h"

namespace kavo::online {

/// A board of the local leaderboards service.
struct Leaderboard {
    std::string id;
    std::string displayName;
    bool descending = true;
    std::vector<LeaderboardEntry> entries;  // kept in board order, one per uid when filled by the service
};

/// Sorts entries into board order: the better score first (higher on a
/// descending board, lower on an ascending one), the earlier submission first
/// among equal scores. Stable, so entries equal in both keep their order.
void SortIntoBoardOrder(std::vector<LeaderboardEntry>& entries, bool descending);

}  // namespace kavo::online
