#pragma once

#include <string>

namespace kavo::online {

/// A user as the online services see one: the signed-in user or a friend.
struct OnlineUser {
    std::string uid;          // the key of the user's files and friend entries
    std::string displayName;  // shown to people
    bool signedIn = false;    // for the current user; always true on friend entries

    bool operator==(const OnlineUser&) const = default;
};

}  // namespace kavo::online
