#pragma once

#include <cstdint>
#include <string>

namespace kavo::online {

/// One queued matchmaking request.
struct MatchmakingTicket {
    std::string ticketId;           // "ticket-N" locally, the backend's id over HTTP
    std::string playerUid;
    std::string playerDisplayName;  // at submission
    std::string gameMode;           // compared byte for byte
    std::uint32_t maxPlayers = 0;   // players in a match for this ticket
    std::int64_t submittedAt = 0;   // seconds since 1970

    friend bool operator==(const MatchmakingTicket&, const MatchmakingTicket&) = default;
};

}  // namespace kavo::online
