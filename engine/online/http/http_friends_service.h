#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/online/services/friends_service.h"
#include "engine/online/http/http_online_provider.h"

namespace kavo::online {

/// The friends service of the HTTP provider: each operation is one request
/// below "/v1" ("/presence", "/recent-players"). Keeps no state; an answer
/// of the wrong shape gives the operation's failure value.
class HttpFriendsService final : public FriendsService {
public:
    /// `impl` is the owning provider's state, which outlives this service.
    explicit HttpFriendsService(HttpOnlineProvider::Impl& impl) : m_impl(&impl) {}

    /// POST "/presence" {"state": name}.
    [[nodiscard]] bool SetPresence(PresenceState state) override;
    /// GET "/presence/me".
    [[nodiscard]] PresenceState MyPresence() override;
    /// GET "/presence/<percent-encoded uid>", sent even without a token.
    [[nodiscard]] PresenceState PresenceOf(std::string_view uid) override;
    /// POST "/recent-players" {"uid", "displayName"}.
    [[nodiscard]] bool AddRecentPlayer(std::string_view uid, std::string_view displayName) override;
    /// GET "/recent-players?limit=<limit>"; the server's list as it comes.
    [[nodiscard]] std::vector<RecentPlayer> RecentPlayers(std::uint32_t limit) override;
    /// DELETE "/recent-players".
    [[nodiscard]] bool ClearRecentPlayers() override;

private:
    HttpOnlineProvider::Impl* m_impl;
};

}  // namespace kavo::online
