#pragma once

#include <string>
#include <vector>

namespace kavo::online {

/// One formed match.
struct MatchmakingMatch {
    std::string matchId;  // "match-N" locally, the backend's id over HTTP
    std::string gameMode;
    std::vector<std::string> playerUids;  // the anchor's first, then in queue order

    friend bool operator==(const MatchmakingMatch&, const MatchmakingMatch&) = default;
};

}  // namespace kavo::online
