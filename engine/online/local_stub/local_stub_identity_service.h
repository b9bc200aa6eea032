#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/online/services/identity_service.h"
#include "engine/online/local_stub/local_json_store.h"

namespace kavo::online {

/// The identity service of the local provider: any non-empty uid signs in;
/// the display name and friends live in "<dir>/identity/<uid>.json" with the
/// uid passed through SanitizeForFileName, read at sign-in and again whenever
/// another process replaced the file, and rewritten whole, under the store's
/// lock, on every change (a change whose write failed answers false and
/// leaves nothing changed). Main thread only.
class LocalStubIdentityService final : public IdentityService {
public:
    /// `dataDirectory` is the provider's folder; nothing is read or created here.
    explicit LocalStubIdentityService(std::string dataDirectory);

    [[nodiscard]] bool SignIn(std::string_view uid, std::string_view displayName) override;
    void SignOut() override;
    [[nodiscard]] bool IsSignedIn() override;
    [[nodiscard]] OnlineUser CurrentUser() override;
    [[nodiscard]] std::vector<OnlineUser> Friends() override;
    [[nodiscard]] bool AddFriend(std::string_view uid, std::string_view displayName) override;
    [[nodiscard]] bool RemoveFriend(std::string_view uid) override;

    /// The signed-in user's file path.
    [[nodiscard]] std::string FilePath() const;

private:
    [[nodiscard]] LocalJsonStore::Binding FileBinding();
    void LoadFromDisk(const nlohmann::json& root);
    [[nodiscard]] nlohmann::json SaveToDisk() const;

    std::string m_dataDirectory;
    std::string m_uid;
    std::string m_displayName;
    bool m_signedIn = false;
    std::vector<OnlineUser> m_friends;  // insertion order
    LocalJsonStore m_store;
};

}  // namespace kavo::online
