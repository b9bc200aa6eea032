#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/online/services/friends_service.h"
#include "engine/online/local_stub/local_json_store.h"

namespace kavo::online {

class IdentityService;

/// The friends service of the local provider: the signed-in user's presence
/// and recent players live in "<dir>/friends/<sanitised uid>.json", loaded
/// lazily when the signed-in user changes or another process replaced the
/// file, and rewritten whole, under the store's lock, on every change (a
/// change whose write failed answers false and leaves nothing changed). The
/// recent players are never pruned. Main thread only.
class LocalStubFriendsService final : public FriendsService {
public:
    /// `identity` is the provider's and outlives this service; reads nothing.
    LocalStubFriendsService(std::string dataDirectory, IdentityService* identity);

    /// Stores any value, even one outside the five states (the file then says
    /// "Offline").
    [[nodiscard]] bool SetPresence(PresenceState state) override;
    [[nodiscard]] PresenceState MyPresence() override;
    /// Memory for the signed-in user; otherwise that user's file read afresh.
    [[nodiscard]] PresenceState PresenceOf(std::string_view uid) override;
    [[nodiscard]] bool AddRecentPlayer(std::string_view uid, std::string_view displayName) override;
    [[nodiscard]] std::vector<RecentPlayer> RecentPlayers(std::uint32_t limit) override;
    [[nodiscard]] bool ClearRecentPlayers() override;

    /// The file of a user.
    [[nodiscard]] std::string FilePath(std::string_view uid) const;

private:
    void EnsureLoaded();
    [[nodiscard]] LocalJsonStore::Binding FileBinding();
    void LoadFromDisk(const nlohmann::json& root);
    [[nodiscard]] nlohmann::json SaveToDisk() const;

    std::string m_dataDirectory;
    IdentityService* m_identity;
    std::string m_loadedUid;  // empty: nobody signed in
    PresenceState m_presence = PresenceState::Offline;
    std::vector<RecentPlayer> m_recentPlayers;  // newest first
    LocalJsonStore m_store;
};

}  // namespace kavo::online
