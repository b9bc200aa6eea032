/*
 * Carries out party operations as single JSON requests through the shared Impl, each guarded by a
 * token check that keeps it from sending when there is no token. Field reads use the JSON
 * library's own value() and UnsignedField, with defaults for absent members. The catch blocks take
 * only the library's exceptions, so a helper that rejects an answer has to throw one of those;
 * anything else passes to the caller.
 */
#include "engine/online/http_party_service.h"

#include <string>

#include <nlohmann/json.hpp>

#include "engine/online/private/json_fields.h"
#include "engine/online/private/http_online_provider_impl.h"

namespace kavo::online {
namespace {

// Typed reads below throw on members of other JSON types (and on a
// top-level array); each operation turns that into its failure value.

Party ReadParty(const nlohmann::json& answer) {
    Party party{UnsignedField(answer, "id", 0), UnsignedField(answer, "createdAt", 0), {}};
    // value() returns a copy, and an answer without "members" gives a party with an empty list.
    const nlohmann::json members = answer.value("members", nlohmann::json::array());
    // The check is needed because the library also iterates over other types: an object would
    // yield its values and a number would yield itself once, so the loop would not reject them as
    // a list.
    if (!members.is_array()) {
        throw nlohmann::json::type_error::create(302, "members is not an array", nullptr);
    }
    for (const nlohmann::json& m : members) {
        party.members.push_back(
            PartyMember{m.value("uid", std::string()), m.value("displayName", std::string()), m.value("isLeader", false)});
    }
    return party;
}

// Fetches the array under `key`, or an empty one when the key is absent. value() returns by value,
// so the result is kept in the caller's `storage` and the returned reference points there; it
// holds until `storage` is destroyed or used for another call.
const nlohmann::json& ArrayOf(const nlohmann::json& answer, const char* key, nlohmann::json& storage) {
    storage = answer.value(key, nlohmann::json::array());
    if (!storage.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string(key) + " is not an array", nullptr);
    }
    return storage;
}

}  // namespace

// An answer without an "id" gives 0 too, so callers can treat 0 as the only sign of failure.
std::uint64_t HttpPartyService::Create() {
    if (!m_impl->HasToken()) {
        return 0;
    }
    const std::optional<nlohmann::json> answer = m_impl->PostJson("/parties", nlohmann::json::object());
    try {
        return answer ? UnsignedField(*answer, "id", 0) : 0;
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
}

std::optional<Party> HttpPartyService::Current() {
    if (!m_impl->HasToken()) {
        return std::nullopt;
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/parties/current");
    if (!answer) {
        return std::nullopt;
    }
    try {
        // A party with one malformed member is refused as a whole, since ReadParty throws before
        // returning.
        return ReadParty(*answer);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Success means that a JSON answer came back; its content is not examined.
bool HttpPartyService::Leave() {
    return m_impl->HasToken() && m_impl->PostJson("/parties/leave", nlohmann::json::object()).has_value();
}

bool HttpPartyService::Invite(std::string_view inviteeUid, std::string_view inviteeDisplayName) {
    // The empty uid is tested first and costs no request; the display name may be empty.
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
        // Must be declared before the loop and outlive it, because the loop runs over a reference
        // to it.
        nlohmann::json storage;
        std::vector<PartyInvite> invites;
        for (const nlohmann::json& i : ArrayOf(*answer, "invites", storage)) {
            // An absent name becomes an empty string and the invite is kept, while one of another
            // JSON type throws and empties the whole result.
            invites.push_back(PartyInvite{UnsignedField(i, "partyId", 0), i.value("inviterUid", std::string()),
                                          i.value("inviterDisplayName", std::string()),
                                          i.value("inviteeUid", std::string()), UnsignedField(i, "sentAt", 0)});
        }
        return invites;
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// Any id is sent, 0 included; whether such an invite exists is left to the backend. For 7 the path
// is "/parties/invites/7/accept".
bool HttpPartyService::Accept(std::uint64_t partyId) {
    return m_impl->HasToken() &&
           m_impl->PostJson("/parties/invites/" + std::to_string(partyId) + "/accept", nlohmann::json::object())
               .has_value();
}

// The text goes out unchecked for length or emptiness, as {"text": "hi"} for "hi".
bool HttpPartyService::SendMessage(std::string_view text) {
    return m_impl->HasToken() && m_impl->PostJson("/parties/messages", {{"text", std::string(text)}}).has_value();
}

std::vector<PartyMessage> HttpPartyService::Messages(std::uint32_t limit) {
    if (!m_impl->HasToken()) {
        return {};
    }
    // The number is sent unchanged, and the answer is taken at whatever length it has.
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/parties/messages?limit=" + std::to_string(limit));
    if (!answer) {
        return {};
    }
    try {
        nlohmann::json storage;
        std::vector<PartyMessage> messages;
        for (const nlohmann::json& m : ArrayOf(*answer, "messages", storage)) {
            messages.push_back(PartyMessage{UnsignedField(m, "partyId", 0), m.value("fromUid", std::string()),
                                            m.value("fromDisplayName", std::string()), m.value("text", std::string()),
                                            UnsignedField(m, "sentAt", 0)});
        }
        return messages;
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

}  // namespace kavo::online
