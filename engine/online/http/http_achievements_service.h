#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/online/services/achievements_service.h"
#include "engine/online/http/http_online_provider.h"

namespace kavo::online {

/// The achievements service of the HTTP provider: definitions stay in memory,
/// progress and unlocks live on the backend (POST "/v1/achievements/unlock"
/// and "/v1/achievements/progress" with the id in the body; every query is
/// one GET "/v1/achievements/state"). Nothing is cached; a failed or
/// malformed answer gives the operation's failure value.
class HttpAchievementsService final : public AchievementsService {
public:
    /// `impl` is the owning provider's state, which outlives this service.
    explicit HttpAchievementsService(HttpOnlineProvider::Impl& impl) : m_impl(&impl) {}

    void Define(const AchievementDefinition& definition) override;
    [[nodiscard]] std::vector<AchievementDefinition> Definitions() override;
    /// Sends the id and the definition's `maxProgress`.
    [[nodiscard]] bool Unlock(std::string_view id) override;
    /// Sends the progress unchanged with the target; the backend decides.
    [[nodiscard]] bool SetProgress(std::string_view id, std::uint32_t progress) override;
    /// Answers for any id the backend returns, defined or not.
    [[nodiscard]] bool IsUnlocked(std::string_view id) override;
    [[nodiscard]] std::uint32_t Progress(std::string_view id) override;
    /// Defined ids only.
    [[nodiscard]] std::vector<AchievementState> States() override;
    [[nodiscard]] std::string Failure() const override { return m_failure; }

private:
    /// The backend's states by id (none without a token); nothing (the
    /// cause in `m_failure`, one warning logged) when the answer is not a 200
    /// with a well-formed "states" array.
    [[nodiscard]] std::optional<std::map<std::string, AchievementState, std::less<>>> FetchStates();
    /// Records the cause of a failed call (logged when `log`) and answers false.
    bool Fail(std::string cause, bool log);
    [[nodiscard]] const AchievementDefinition* Find(std::string_view id) const;

    HttpOnlineProvider::Impl* m_impl;
    std::map<std::string, AchievementDefinition, std::less<>> m_definitions;
    std::string m_failure;  // why the last call failed; empty after a success
};

}  // namespace kavo::online
