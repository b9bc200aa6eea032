#pragma once

#include <algorithm>
#include <cstdint>

namespace kavo::online {

/// The id a new record of a local store takes: the stored next id, or the
/// one above every stored record when a hand-edited file holds a next id at
/// or below a stored one (or 0), so no stored record is replaced. 0 when
/// every id is used up. `byId` is an ordered map keyed by id.
template <class Map>
[[nodiscard]] std::uint64_t NextFreeId(std::uint64_t nextId, const Map& byId) {
    std::uint64_t id = std::max<std::uint64_t>(nextId, 1);
    if (!byId.empty() && byId.rbegin()->first >= id) {
        id = byId.rbegin()->first + 1;  // wraps to 0 past the last id
    }
    return id;
}

}  // namespace kavo::online
