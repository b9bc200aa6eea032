#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/online/services/achievement_definition.h"
#include "engine/online/services/achievement_state.h"

namespace kavo::online {

/// The achievements catalogue (in memory only) and the signed-in user's
/// progress on it. Progress changes only for defined ids; failures come back
/// as results (false, 0) and nothing throws, and `Failure` says why, so a
/// caller never shows a failed query's 0 as the user's progress.
class AchievementsService {
public:
    virtual ~AchievementsService() = default;

    /// Adds the definition or replaces the one with its id; an empty id is ignored.
    virtual void Define(const AchievementDefinition& definition) = 0;
    /// Every definition in ascending id order.
    [[nodiscard]] virtual std::vector<AchievementDefinition> Definitions() = 0;
    /// Completes a defined achievement for the signed-in user.
    [[nodiscard]] virtual bool Unlock(std::string_view id) = 0;
    /// Sets the signed-in user's progress on a defined achievement.
    [[nodiscard]] virtual bool SetProgress(std::string_view id, std::uint32_t progress) = 0;
    [[nodiscard]] virtual bool IsUnlocked(std::string_view id) = 0;
    [[nodiscard]] virtual std::uint32_t Progress(std::string_view id) = 0;
    /// One state per definition, in ascending id order.
    [[nodiscard]] virtual std::vector<AchievementState> States() = 0;
    /// Why the last call failed ("not signed in", "HTTP 500", "disk full",
    /// ...), empty when it succeeded: a query that failed answers 0 or false
    /// and leaves its cause here.
    [[nodiscard]] virtual std::string Failure() const { return {}; }
};

}  // namespace kavo::online
