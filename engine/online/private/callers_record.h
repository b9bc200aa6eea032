#pragma once

#include <algorithm>
#include <optional>

#include "engine/online/services/online_user.h"

namespace kavo::online {

/// The record of a local store that has `caller` among its members (a party,
/// a session), or null when nobody is signed in or the caller is in none.
/// `byId` is an ordered map keyed by id of records whose `members` each carry
/// a `uid`; where a hand-edited file lists the caller twice, the lowest id wins.
template <class Map>
[[nodiscard]] typename Map::mapped_type* CallersRecord(Map& byId, const std::optional<OnlineUser>& caller) {
    if (!caller) {
        return nullptr;
    }
    for (auto& [id, record] : byId) {
        if (std::any_of(record.members.begin(), record.members.end(),
                        [&](const auto& m) { return m.uid == caller->uid; })) {
            return &record;
        }
    }
    return nullptr;
}

}  // namespace kavo::online
