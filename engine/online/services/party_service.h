#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/online/services/party.h"

namespace kavo::online {

/// Parties of the signed-in user: create, leave, invite, accept and chat.
/// Every operation acts for the user signed in at the call. Synchronous;
/// failures are result values, never throws.
class PartyService {
public:
    virtual ~PartyService() = default;

    /// A new party led by the caller; its id, or 0 on failure.
    [[nodiscard]] virtual std::uint64_t Create() = 0;
    /// A copy of the caller's party, or none.
    [[nodiscard]] virtual std::optional<Party> Current() = 0;
    /// The caller leaves their party.
    [[nodiscard]] virtual bool Leave() = 0;
    /// Invites a user to the caller's party.
    [[nodiscard]] virtual bool Invite(std::string_view inviteeUid, std::string_view inviteeDisplayName) = 0;
    /// The invitations addressed to the caller.
    [[nodiscard]] virtual std::vector<PartyInvite> MyInvites() = 0;
    /// Accepts the caller's invitation to `partyId` and joins that party.
    [[nodiscard]] virtual bool Accept(std::uint64_t partyId) = 0;
    /// Sends a message to the caller's party.
    [[nodiscard]] virtual bool SendMessage(std::string_view text) = 0;
    /// The messages of the caller's party, oldest first: the last `limit`, or all for 0.
    [[nodiscard]] virtual std::vector<PartyMessage> Messages(std::uint32_t limit) = 0;
};

}  // namespace kavo::online
