#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/online/services/leaderboard_definition.h"
#include "engine/online/services/leaderboard_entry.h"

namespace kavo::online {

/// Score tables with a direction; scores are submitted as the signed-in user.
/// Failures come back as results (false, an empty list, 0); nothing throws.
class LeaderboardsService {
public:
    virtual ~LeaderboardsService() = default;

    /// Creates the board or changes its name and direction; an empty id is refused.
    virtual void DefineBoard(std::string_view id, std::string_view displayName, bool descending) = 0;
    [[nodiscard]] virtual std::vector<LeaderboardDefinition> Boards() = 0;
    [[nodiscard]] virtual bool SubmitScore(std::string_view boardId, std::int64_t score) = 0;
    /// The first `n` entries; every entry for n 0.
    [[nodiscard]] virtual std::vector<LeaderboardEntry> Top(std::string_view boardId, std::uint32_t n) = 0;
    /// The signed-in user's entry with up to `count` entries on each side.
    [[nodiscard]] virtual std::vector<LeaderboardEntry> AroundMe(std::string_view boardId, std::uint32_t count) = 0;
    /// The signed-in user's 1-based rank, or 0 without an entry.
    [[nodiscard]] virtual std::uint32_t MyRank(std::string_view boardId) = 0;
};

}  // namespace kavo::online
