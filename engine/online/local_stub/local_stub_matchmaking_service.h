#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/online/services/matchmaking_service.h"

namespace kavo::online {

class IdentityService;

/// The matchmaking service of the local provider: the queue lives in memory
/// only, so a new provider starts empty with ticket and match numbers at 1.
/// One ticket per player; Process groups tickets of the same game mode and
/// player count in queue order. Main thread only.
class LocalStubMatchmakingService final : public MatchmakingService {
public:
    /// `identity` is the provider's and outlives this service.
    explicit LocalStubMatchmakingService(IdentityService* identity) : m_identity(identity) {}

    /// "ticket-N"; refused for an empty mode, 0 players, nobody signed in, or
    /// a player already queued (a refusal uses no number).
    [[nodiscard]] std::string SubmitTicket(std::string_view gameMode, std::uint32_t maxPlayers) override;
    /// Any player's ticket; no sign-in needed.
    [[nodiscard]] bool Cancel(std::string_view ticketId) override;
    [[nodiscard]] std::vector<MatchmakingTicket> Tickets() override;
    void SetMatchCallback(MatchCallback callback) override;
    /// Forms every match the queue allows; the oldest ticket that can fill a
    /// group anchors it. The callback may submit or cancel tickets.
    [[nodiscard]] std::uint32_t Process() override;

private:
    IdentityService* m_identity;
    std::vector<MatchmakingTicket> m_queue;  // oldest first
    std::int64_t m_nextTicket = 1;
    std::int64_t m_nextMatch = 1;
    MatchCallback m_callback;
};

}  // namespace kavo::online
