#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/online/local_stub/local_json_store.h"
#include "engine/online/services/online_user.h"
#include "engine/online/services/session_service.h"

namespace kavo::online {

class IdentityService;

/// The session service of the local provider: every user's sessions in one
/// "<dir>/sessions.json" shared by users and processes, read at construction
/// and again whenever another process replaced it, and rewritten whole,
/// under the store's lock, after every change (a change whose write failed
/// answers failure and leaves nothing changed), applying the host, capacity
/// and membership rules itself. A player's own session is the first one, by ascending id, that
/// lists them as a member. Nothing expires. Main thread only.
class LocalStubSessionService final : public SessionService {
public:
    /// Reads the file; `identity` is the provider's and outlives this service.
    LocalStubSessionService(std::string dataDirectory, IdentityService* identity);

    /// Takes the stored next id, or one above every stored session when a
    /// hand-edited file holds a smaller one, so no stored session is replaced.
    [[nodiscard]] std::uint64_t Create(const SessionSettings& settings) override;
    /// Host only; the capacity may not drop below the current member count.
    [[nodiscard]] bool UpdateSettings(const SessionSettings& settings) override;
    [[nodiscard]] bool End() override;
    /// Ascending id; full sessions and the caller's own are listed too.
    [[nodiscard]] std::vector<OnlineSession> List(std::string_view gameMode) override;
    /// Ignores the visibility: an invite-only session is joinable by its id.
    [[nodiscard]] bool Join(std::uint64_t sessionId) override;
    [[nodiscard]] bool Leave() override;
    [[nodiscard]] std::optional<OnlineSession> Current() override;

    /// "<dir>/sessions.json".
    [[nodiscard]] std::string FilePath() const;

private:
    [[nodiscard]] OnlineSession* CallersSession(const std::optional<OnlineUser>& caller);
    [[nodiscard]] OnlineSession* HostedSession(const std::optional<OnlineUser>& caller);
    [[nodiscard]] LocalJsonStore::Binding FileBinding();
    void LoadFromDisk(const nlohmann::json& root);
    [[nodiscard]] nlohmann::json SaveToDisk() const;
    /// Reads the file again when another process replaced it.
    void Refresh();

    std::string m_dataDirectory;
    IdentityService* m_identity;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, OnlineSession> m_sessions;  // ascending id
    LocalJsonStore m_store;
};

}  // namespace kavo::online
