#pragma once

#include <string_view>
#include <vector>

#include "engine/online/services/online_user.h"

namespace kavo::online {

/// Signs a user in and out, names the signed-in user for every other service
/// and keeps that user's friends list. Failures come back as results.
class IdentityService {
public:
    virtual ~IdentityService() = default;

    /// Signs `uid` in, replacing any earlier user; false when refused.
    [[nodiscard]] virtual bool SignIn(std::string_view uid, std::string_view displayName) = 0;
    virtual void SignOut() = 0;
    [[nodiscard]] virtual bool IsSignedIn() = 0;
    /// The signed-in user, or an empty record with `signedIn` false.
    [[nodiscard]] virtual OnlineUser CurrentUser() = 0;
    /// The signed-in user's friends; empty when signed out.
    [[nodiscard]] virtual std::vector<OnlineUser> Friends() = 0;
    [[nodiscard]] virtual bool AddFriend(std::string_view uid, std::string_view displayName) = 0;
    [[nodiscard]] virtual bool RemoveFriend(std::string_view uid) = 0;
};

}  // namespace kavo::online
