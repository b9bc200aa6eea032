#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/online/services/matchmaking_match.h"
#include "engine/online/services/matchmaking_ticket.h"

namespace kavo::online {

/// Called once per formed match, on the thread that called Process.
using MatchCallback = std::function<void(const MatchmakingMatch&)>;

/// Queues the signed-in player for a game mode and groups queued players into
/// matches when the caller asks (Process). Synchronous; failures are result
/// values, never throws.
class MatchmakingService {
public:
    virtual ~MatchmakingService() = default;

    /// Queues the signed-in player; the ticket id, or "" when refused.
    [[nodiscard]] virtual std::string SubmitTicket(std::string_view gameMode, std::uint32_t maxPlayers) = 0;
    /// Removes that queued ticket; false when none was removed.
    [[nodiscard]] virtual bool Cancel(std::string_view ticketId) = 0;
    /// The queue, oldest first.
    [[nodiscard]] virtual std::vector<MatchmakingTicket> Tickets() = 0;
    /// Replaces the match callback; an empty one removes it.
    virtual void SetMatchCallback(MatchCallback callback) = 0;
    /// Forms matches; how many this call formed.
    [[nodiscard]] virtual std::uint32_t Process() = 0;
};

}  // namespace kavo::online
