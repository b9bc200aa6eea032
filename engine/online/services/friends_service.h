#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/online/services/presence_state.h"
#include "engine/online/services/recent_player.h"

namespace kavo::online {

/// The signed-in user's presence, anyone's presence by uid, and the user's
/// recent players (newest first). The friend list itself belongs to the
/// identity service. Synchronous; failures are result values, never throws.
class FriendsService {
public:
    virtual ~FriendsService() = default;

    /// Publishes the signed-in user's presence.
    [[nodiscard]] virtual bool SetPresence(PresenceState state) = 0;
    /// The signed-in user's presence; Offline when nobody is signed in.
    [[nodiscard]] virtual PresenceState MyPresence() = 0;
    /// The presence of the user `uid`; Offline on any failure.
    [[nodiscard]] virtual PresenceState PresenceOf(std::string_view uid) = 0;
    /// Records that the signed-in user played with `uid` now.
    [[nodiscard]] virtual bool AddRecentPlayer(std::string_view uid, std::string_view displayName) = 0;
    /// The recent players, newest first; `limit` 0 for all.
    [[nodiscard]] virtual std::vector<RecentPlayer> RecentPlayers(std::uint32_t limit) = 0;
    /// Empties the recent players.
    [[nodiscard]] virtual bool ClearRecentPlayers() = 0;
};

}  // namespace kavo::online
