#pragma once

#include <optional>
#include <string>

#include "engine/online/services/identity_service.h"
#include "engine/online/services/online_user.h"

namespace kavo::online {

/// Who a local store's operation acts for: the user signed in through
/// `identity`, or nullopt when there is no identity service or nobody is
/// signed in.
[[nodiscard]] inline std::optional<OnlineUser> SignedInUser(IdentityService* identity) {
    if (identity == nullptr || !identity->IsSignedIn()) {
        return std::nullopt;
    }
    return identity->CurrentUser();
}

/// The uid of the user signed in through `identity`, or empty when there is
/// no identity service or nobody is signed in.
[[nodiscard]] inline std::string SignedInUid(IdentityService* identity) {
    const std::optional<OnlineUser> user = SignedInUser(identity);
    return user ? user->uid : std::string();
}

}  // namespace kavo::online
