#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/leaderboards_service.h"

namespace kavo::online {

/// The leaderboards service of the HTTP provider: one request per operation
/// under "/v1/leaderboards" with the percent-encoded board id in the path;
/// nothing kept in memory. `Top` needs no sign-in; `SubmitScore`, `AroundMe`
/// and `MyRank` send nothing without a token. A failed or malformed answer
/// gives the failure value (false, an empty list, 0).
class HttpLeaderboardsService final : public LeaderboardsService {
public:
    /// `impl` is the owning provider's state, which outlives this service.
    explicit HttpLeaderboardsService(HttpOnlineProvider::Impl& impl) : m_impl(&impl) {}

    /// POST "/leaderboards/define"; the outcome is not reported.
    void DefineBoard(std::string_view id, std::string_view displayName, bool descending) override;
    /// GET "/leaderboards".
    [[nodiscard]] std::vector<LeaderboardDefinition> Boards() override;
    /// POST "/leaderboards/<id>/scores".
    [[nodiscard]] bool SubmitScore(std::string_view boardId, std::int64_t score) override;
    /// GET "/leaderboards/<id>/top?n=<n>", in the backend's order.
    [[nodiscard]] std::vector<LeaderboardEntry> Top(std::string_view boardId, std::uint32_t n) override;
    /// GET "/leaderboards/<id>/around?count=<count>".
    [[nodiscard]] std::vector<LeaderboardEntry> AroundMe(std::string_view boardId, std::uint32_t count) override;
    /// GET "/leaderboards/<id>/rank".
    [[nodiscard]] std::uint32_t MyRank(std::string_view boardId) override;

private:
    [[nodiscard]] std::vector<LeaderboardEntry> FetchEntries(const std::string& path);

    HttpOnlineProvider::Impl* m_impl;
};

}  // namespace kavo::online
