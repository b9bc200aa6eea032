#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/party_service.h"

namespace kavo::online {

/// The party service of the HTTP provider: each operation is one request
/// below "/v1/parties"; membership rules are the backend's. Keeps no state;
/// an answer of the wrong shape gives the operation's failure value.
class HttpPartyService final : public PartyService {
public:
    /// `impl` is the owning provider's state, which outlives this service.
    explicit HttpPartyService(HttpOnlineProvider::Impl& impl) : m_impl(&impl) {}

    /// POST "/parties" {}; the answer's "id".
    [[nodiscard]] std::uint64_t Create() override;
    /// GET "/parties/current"; any 2xx answer is a party (an empty body one of id 0).
    [[nodiscard]] std::optional<Party> Current() override;
    /// POST "/parties/leave" {}.
    [[nodiscard]] bool Leave() override;
    /// POST "/parties/invites" {"inviteeDisplayName", "inviteeUid"}.
    [[nodiscard]] bool Invite(std::string_view inviteeUid, std::string_view inviteeDisplayName) override;
    /// GET "/parties/invites", in the server's order.
    [[nodiscard]] std::vector<PartyInvite> MyInvites() override;
    /// POST "/parties/invites/<id>/accept" {}.
    [[nodiscard]] bool Accept(std::uint64_t partyId) override;
    /// POST "/parties/messages" {"text"}.
    [[nodiscard]] bool SendMessage(std::string_view text) override;
    /// GET "/parties/messages?limit=<limit>", limit 0 sent too.
    [[nodiscard]] std::vector<PartyMessage> Messages(std::uint32_t limit) override;

private:
    HttpOnlineProvider::Impl* m_impl;
};

}  // namespace kavo::online
