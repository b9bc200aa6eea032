/*
 * Turns party operations into JSON requests through the shared Impl and reads the answers into
 * Party, PartyInvite and PartyMessage values. Each operation checks for a token first and sends
 * nothing without one. Those that read fields do so inside a try block, so a failed request and an
 * answer of the wrong shape end in the same failure value: 0, nullopt or an empty list. Those that
 * return bool look only at whether a JSON answer came back, not at its content.
 */
#include "engine/online/http/http_party_service.h"

#include <exception>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/online/private/json_fields.h"
#include "engine/online/private/http_online_provider_impl.h"

namespace kavo::online {
namespace {

// The typed reads throw std::runtime_error on members of other JSON types
// (and on a top-level array); each operation turns that into its failure value.

constexpr std::uint64_t kAnyU64 = std::numeric_limits<std::uint64_t>::max();

// Gives the whole party or throws, so a caller never gets one with only part of its members. A
// member is a leader only when the answer says so.
Party ReadParty(const nlohmann::json& answer) {
    Party party{ReadUnsignedField(answer, "id", kAnyU64), ReadUnsignedField(answer, "createdAt", kAnyU64), {}};
    for (const nlohmann::json& m : ReadArrayField(answer, "members")) {
        party.members.push_back(PartyMember{ReadStringField(m, "uid"), ReadStringField(m, "displayName"),
                                            ReadBoolField(m, "isLeader", false)});
    }
    return party;
}

}  // namespace

// 0 stands for every failure: no token, no answer, or an "id" that the typed read refuses.
std::uint64_t HttpPartyService::Create() {
    if (!m_impl->HasToken()) {
        return 0;
    }
    const std::optional<nlohmann::json> answer = m_impl->PostJson("/parties", nlohmann::json::object());
    try {
        return answer ? ReadUnsignedField(*answer, "id", kAnyU64) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// nullopt covers a missing token, a failed request and a malformed party alike, so a caller cannot
// conclude from it that the user is in no party.
std::optional<Party> HttpPartyService::Current() {
    if (!m_impl->HasToken()) {
        return std::nullopt;
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/parties/current");
    if (!answer) {
        return std::nullopt;
    }
    try {
        return ReadParty(*answer);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool HttpPartyService::Leave() {
    return m_impl->HasToken() && m_impl->PostJson("/parties/leave", nlohmann::json::object()).has_value();
}

bool HttpPartyService::Invite(std::string_view inviteeUid, std::string_view inviteeDisplayName) {
    // An empty uid is refused before any request is made, whereas an empty display name is sent as
    // it is.
    if (inviteeUid.empty() || !m_impl->HasToken()) {
        return false;
    }
    const nlohmann::json body = {{"inviteeUid", std::string(inviteeUid)},
                                 {"inviteeDisplayName", std::string(inviteeDisplayName)}};
    return m_impl->PostJson("/parties/invites", body).has_value();
}

std::vector<PartyInvite> HttpPartyService::MyInvites() {
    if (!m_impl->HasToken()) {
        return {};
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/parties/invites");
    if (!answer) {
        return {};
    }
    try {
        std::vector<PartyInvite> invites;
        for (const nlohmann::json& i : ReadArrayField(*answer, "invites")) {
            // A read that throws here drops the invites gathered so far: with three entries and a
            // malformed second one, the result is empty rather than one invite.
            invites.push_back(PartyInvite{ReadUnsignedField(i, "partyId", kAnyU64), ReadStringField(i, "inviterUid"),
                                          ReadStringField(i, "inviterDisplayName"),
                                          ReadStringField(i, "inviteeUid"), ReadUnsignedField(i, "sentAt", kAnyU64)});
        }
        return invites;
    } catch (const std::exception&) {
        return {};
    }
}

// The id enters the path as decimal digits and so needs no escaping: 42 gives
// "/parties/invites/42/accept".
bool HttpPartyService::Accept(std::uint64_t partyId) {
    return m_impl->HasToken() &&
           m_impl->PostJson("/parties/invites/" + std::to_string(partyId) + "/accept", nlohmann::json::object())
               .has_value();
}

bool HttpPartyService::SendMessage(std::string_view text) {
    return m_impl->HasToken() && m_impl->PostJson("/parties/messages", {{"text", std::string(text)}}).has_value();
}

// The limit is only passed on, 50 becoming "?limit=50"; the list is not cut to it here, so its
// length is whatever the server sent.
std::vector<PartyMessage> HttpPartyService::Messages(std::uint32_t limit) {
    if (!m_impl->HasToken()) {
        return {};
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/parties/messages?limit=" + std::to_string(limit));
    if (!answer) {
        return {};
    }
    try {
        std::vector<PartyMessage> messages;
        for (const nlohmann::json& m : ReadArrayField(*answer, "messages")) {
            messages.push_back(PartyMessage{ReadUnsignedField(m, "partyId", kAnyU64), ReadStringField(m, "fromUid"),
                                            ReadStringField(m, "fromDisplayName"), ReadStringField(m, "text"),
                                            ReadUnsignedField(m, "sentAt", kAnyU64)});
        }
        return messages;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace kavo::online
