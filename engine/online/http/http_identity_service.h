#pragma once

#include <string_view>
#include <vector>

#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/identity_service.h"

namespace kavo::online {

/// The identity service of the HTTP provider: sign-in obtains a bearer token
/// for the given identity (kept for renewals), the friends list lives on the
/// backend. Its state is the provider's shared request state; a failed
/// request shows only as the operation's failure value.
class HttpIdentityService final : public IdentityService {
public:
    /// `impl` is the owning provider's state, which outlives this service.
    explicit HttpIdentityService(HttpOnlineProvider::Impl& impl) : m_impl(&impl) {}

    /// POST "/v1/auth/signin". A failed sign-in keeps the earlier token and
    /// user but stores the new identity for later renewals.
    [[nodiscard]] bool SignIn(std::string_view uid, std::string_view displayName) override;
    /// POST "/v1/auth/signout" when a token is held; always ends signed out.
    void SignOut() override;
    [[nodiscard]] bool IsSignedIn() override;
    [[nodiscard]] OnlineUser CurrentUser() override;
    /// GET "/v1/identity/friends"; empty on any failure or malformed answer.
    [[nodiscard]] std::vector<OnlineUser> Friends() override;
    /// POST "/v1/identity/friends".
    [[nodiscard]] bool AddFriend(std::string_view uid, std::string_view displayName) override;
    /// DELETE "/v1/identity/friends/<percent-encoded uid>".
    [[nodiscard]] bool RemoveFriend(std::string_view uid) override;

private:
    HttpOnlineProvider::Impl* m_impl;
};

}  // namespace kavo::online
