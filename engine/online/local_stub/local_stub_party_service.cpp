/*
 * Keeps parties, invitations and chat messages in memory as a mirror of one JSON file. Reads
 * refresh that mirror first and then return copies. Changes look up the signed-in user, then run a
 * callback through the store's Update that checks the rules, edits the records and returns true,
 * or returns false before touching them. A captured flag or id carries the outcome out, and
 * success also needs Update's result, so a failed write is not reported as done.
 */
#include "engine/online/local_stub/local_stub_party_service.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/online/private/callers_record.h"
#include "engine/online/private/json_fields.h"
#include "engine/online/private/next_free_id.h"
#include "engine/online/private/signed_in_user.h"

namespace kavo::online {
namespace {

std::uint64_t Now() {
    return UnixTimeSeconds();
}

constexpr std::uint64_t kAnyU64 = std::numeric_limits<std::uint64_t>::max();

nlohmann::json MessageToJson(const PartyMessage& m) {
    return {{"partyId", m.partyId},
            {"fromUid", m.fromUid},
            {"fromDisplayName", m.fromDisplayName},
            {"text", m.text},
            {"sentAt", m.sentAt}};
}

// The bytes a string takes as a JSON string, near enough: a control byte
// becomes up to six ("\u0001"), a quote or backslash two, any other byte
// one (a byte that is no UTF-8 becomes three, which the save's own check
// catches). Counted without building the text.
std::size_t EscapedBytes(std::string_view text) {
    std::size_t bytes = 2;  // the quotes
    for (const char c : text) {
        // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and count
        // as a control byte below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        // The text a"b followed by a newline counts 2 + 1 + 2 + 1 + 6 = 12, while JSON writes the
        // newline as two bytes, so the sum errs on the high side there.
        bytes += byte < 0x20 ? 6 : (byte == '"' || byte == '\\') ? 2 : 1;
    }
    return bytes;
}

// What a message takes in the file, near enough (the indentation adds a
// few dozen bytes; the save itself checks the exact size).
std::size_t MessageBytes(const PartyMessage& m) {
    // The key names, punctuation and braces of a compact object come to 60 bytes and two 64-bit
    // numbers to at most 40, so 100 fit in this allowance.
    constexpr std::size_t kKeysAndNumbers = 128;
    return kKeysAndNumbers + EscapedBytes(m.fromUid) + EscapedBytes(m.fromDisplayName) + EscapedBytes(m.text);
}

}  // namespace

LocalStubPartyService::LocalStubPartyService(std::string dataDirectory, IdentityService* identity)
    : m_dataDirectory(std::move(dataDirectory)), m_identity(identity), m_store("LocalStubPartyService", "onlineParties") {
    Refresh();
}

std::string LocalStubPartyService::FilePath() const {
    return m_dataDirectory + "/parties.json";
}

// The result points into m_parties and dangles once that entry is erased or the binding's reset
// clears the map, so each operation looks it up again after its refresh or inside its update.
Party* LocalStubPartyService::CallersParty(const std::optional<OnlineUser>& caller) {
    return CallersRecord(m_parties, caller);
}

std::uint64_t LocalStubPartyService::Create() {
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    if (!caller) {
        return 0;
    }
    std::uint64_t created = 0;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        if (CallersParty(caller) != nullptr) {
            return false;
        }
        const std::uint64_t id = NextFreeId(m_nextId, m_parties);
        if (id == 0) {
            return false;  // every id is used up
        }
        // Moving past the id given out keeps an erased party's id from being used again: party 1
        // is created, left and erased, and the next is 2. Messages are found by party id and
        // outlive their party, so a reused id would show old chat to the new members.
        m_nextId = id + 1;
        m_parties[id] = Party{id, Now(), {PartyMember{caller->uid, caller->displayName, true}}};
        created = id;
        return true;
    });
    return written ? created : 0;
}

std::optional<Party> LocalStubPartyService::Current() {
    Refresh();
    const Party* party = CallersParty(SignedInUser(m_identity));
    return party != nullptr ? std::optional<Party>(*party) : std::nullopt;
}

bool LocalStubPartyService::Leave() {
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    if (!caller) {
        return false;
    }
    bool left = false;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        Party* party = CallersParty(caller);
        if (party == nullptr) {
            return false;
        }
        // Read before the member is erased, as the flag goes with the entry. The search result is
        // used unchecked, which relies on CallersParty returning a party that lists the caller.
        const bool wasLeader = std::find_if(party->members.begin(), party->members.end(), [&](const PartyMember& m) {
                                   return m.uid == caller->uid;
                               })->isLeader;
        // Removes each entry with this uid, since loading does not filter out repeated members.
        std::erase_if(party->members, [&](const PartyMember& m) { return m.uid == caller->uid; });
        if (party->members.empty()) {
            const std::uint64_t id = party->id;
            std::erase_if(m_invites, [&](const PartyInvite& invite) { return invite.partyId == id; });
            m_parties.erase(id);  // its messages stay
        } else if (wasLeader) {
            party->members.front().isLeader = true;
        }
        left = true;
        return true;
    });
    return written && left;
}

bool LocalStubPartyService::Invite(std::string_view inviteeUid, std::string_view /*inviteeDisplayName*/) {
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    if (inviteeUid.empty() || !caller) {
        return false;
    }
    bool invited = false;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        // Any member may invite, not the leader alone. Someone in another party can be invited
        // too, but Accept refuses until they have left it.
        const Party* party = CallersParty(caller);
        if (party == nullptr || std::any_of(party->members.begin(), party->members.end(),
                                            [&](const PartyMember& m) { return m.uid == inviteeUid; })) {
            return false;
        }
        const std::uint64_t id = party->id;
        // Removing the old entry and appending a new one gives a repeated invitation a fresh time
        // and inviter, and moves it to the end of the list.
        std::erase_if(m_invites, [&](const PartyInvite& invite) {
            return invite.partyId == id && invite.inviteeUid == inviteeUid;
        });
        // The invitation carries who sent it; the invitee's name is not stored locally.
        m_invites.push_back(PartyInvite{id, caller->uid, caller->displayName, std::string(inviteeUid), Now()});
        invited = true;
        return true;
    });
    return written && invited;
}

std::vector<PartyInvite> LocalStubPartyService::MyInvites() {
    Refresh();
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    if (!caller) {
        return {};
    }
    std::vector<PartyInvite> mine;
    std::copy_if(m_invites.begin(), m_invites.end(), std::back_inserter(mine),
                 [&](const PartyInvite& invite) { return invite.inviteeUid == caller->uid; });
    // Stable, so invitations sent in the same second keep the later one first.
    std::reverse(mine.begin(), mine.end());
    // With invitations a at 10, b at 20 and c at 20, the reversal gives c, b, a and the sort
    // leaves that order; without the reversal b would come before c.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const PartyInvite& a, const PartyInvite& b) { return a.sentAt > b.sentAt; });
    return mine;
}

bool LocalStubPartyService::Accept(std::uint64_t partyId) {
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    if (!caller) {
        return false;
    }
    bool joined = false;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        // Refused before the invitation is touched, so it can still be accepted after leaving the
        // current party.
        if (CallersParty(caller) != nullptr) {
            return false;
        }
        const auto invite = std::find_if(m_invites.begin(), m_invites.end(), [&](const PartyInvite& i) {
            return i.partyId == partyId && i.inviteeUid == caller->uid;
        });
        if (invite == m_invites.end()) {
            return false;
        }
        // Taken out before the party is looked up, so it is used up whether or not the party still
        // exists; joined stays false when it does not.
        m_invites.erase(invite);
        const auto party = m_parties.find(partyId);
        if (party != m_parties.end()) {
            party->second.members.push_back(PartyMember{caller->uid, caller->displayName, false});
            joined = true;
        }
        return true;  // a stale invitation is dropped and saved too
    });
    return written && joined;
}

bool LocalStubPartyService::SendMessage(std::string_view text) {
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    if (!caller) {
        return false;
    }
    bool sent = false;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        const Party* party = CallersParty(caller);
        if (party == nullptr) {
            return false;
        }
        PartyMessage message{party->id, caller->uid, caller->displayName, std::string(text), Now()};
        // Checked before appending, because PruneMessages keeps nothing when the newest message
        // alone is over the limit: it would drop every stored message along with this one.
        const std::size_t bytes = MessageBytes(message);
        if (bytes > kMaxMessageBytes) {
            core::Log(core::LogLevel::Warning, "Core",
                      "LocalStubPartyService::SendMessage: refused a message of {} bytes, more than the {} kept", bytes,
                      kMaxMessageBytes);
            return false;
        }
        m_messages.push_back(std::move(message));
        PruneMessages();
        sent = true;
        return true;
    });
    return written && sent;
}

std::vector<PartyMessage> LocalStubPartyService::Messages(std::uint32_t limit) {
    Refresh();
    const Party* party = CallersParty(SignedInUser(m_identity));
    if (party == nullptr) {
        return {};
    }
    std::vector<PartyMessage> messages;
    // Only the party id is compared, so a new member also sees what was sent before joining.
    std::copy_if(m_messages.begin(), m_messages.end(), std::back_inserter(messages),
                 [&](const PartyMessage& m) { return m.partyId == party->id; });
    // A limit of 0 returns them all. Otherwise the latest ones stay in sending order: 10 messages
    // with a limit of 3 lose the first 7.
    if (limit > 0 && messages.size() > limit) {
        messages.erase(messages.begin(), messages.end() - limit);
    }
    return messages;
}

// Walks back from the newest message, and first ends as the index of the oldest one kept. With
// sizes 5, 6, 4 and a limit of 10, it keeps 4, then 6 for exactly 10, and stops at 5 with first at
// 1. It stops there even if a still older message would fit, so the history kept has no gaps.
void LocalStubPartyService::PruneMessages() {
    // Newest first: the messages that fit stay, every older one goes.
    std::size_t kept = 0;
    std::size_t first = m_messages.size();
    while (first > 0) {
        const std::size_t bytes = MessageBytes(m_messages[first - 1]);
        if (kept + bytes > kMaxMessageBytes) {
            break;
        }
        kept += bytes;
        --first;
    }
    m_messages.erase(m_messages.begin(), m_messages.begin() + static_cast<std::ptrdiff_t>(first));
}

// Gives the store the callbacks that clear, fill and write out the records. They capture this, so
// the binding must not outlive the service.
LocalJsonStore::Binding LocalStubPartyService::FileBinding() {
    return {"LoadFromDisk",
            [this] {
                // LoadFromDisk only adds to what is there: it appends to the vectors and skips
                // party ids already present. Without this reset a reload would double invitations
                // and messages and keep outdated parties.
                m_nextId = 1;
                m_parties.clear();
                m_invites.clear();
                m_messages.clear();
            },
            [this](const nlohmann::json& root) { LoadFromDisk(root); }, [this] { return SaveToDisk(); }, true};
}

void LocalStubPartyService::Refresh() {
    m_store.Refresh(FilePath(), FileBinding());
}

// Builds the whole document and leaves the writing to the store. Array order carries meaning and
// is kept on loading: the member order decides who leads next, the message order what is pruned
// first.
nlohmann::json LocalStubPartyService::SaveToDisk() const {
    nlohmann::json parties = nlohmann::json::array();
    for (const auto& [id, party] : m_parties) {
        nlohmann::json members = nlohmann::json::array();
        for (const PartyMember& m : party.members) {
            members.push_back({{"uid", m.uid}, {"displayName", m.displayName}, {"isLeader", m.isLeader}});
        }
        parties.push_back({{"id", party.id}, {"createdAt", party.createdAt}, {"members", std::move(members)}});
    }
    nlohmann::json invites = nlohmann::json::array();
    for (const PartyInvite& i : m_invites) {
        invites.push_back({{"partyId", i.partyId},
                           {"inviterUid", i.inviterUid},
                           {"inviterDisplayName", i.inviterDisplayName},
                           {"inviteeUid", i.inviteeUid},
                           {"sentAt", i.sentAt}});
    }
    nlohmann::json messages = nlohmann::json::array();
    for (const PartyMessage& m : m_messages) {
        messages.push_back(MessageToJson(m));
    }
    return {{"nextId", m_nextId},
            {"parties", std::move(parties)},
            {"invites", std::move(invites)},
            {"messages", std::move(messages)}};
}

void LocalStubPartyService::LoadFromDisk(const nlohmann::json& root) {
    // Each key is read in turn; a value of the wrong type throws and
    // leaves what was read before it.
    m_nextId = root.contains("nextId") ? ReadUnsignedField(root, "nextId", kAnyU64) : 1;
    // A missing key, or one that is not an array, reads as an empty list, here and for the two
    // lists below.
    if (const auto parties = root.find("parties"); parties != root.end() && parties->is_array()) {
        for (const nlohmann::json& entry : *parties) {
            Party party{ReadUnsignedField(entry, "id", kAnyU64), ReadUnsignedField(entry, "createdAt", kAnyU64), {}};
            if (const auto members = entry.find("members"); members != entry.end() && members->is_array()) {
                for (const nlohmann::json& m : *members) {
                    party.members.push_back(PartyMember{ReadStringField(m, "uid"), ReadStringField(m, "displayName"),
                                                        ReadBoolField(m, "isLeader", false)});
                }
            }
            // Id 0 is Create's answer for failure, so it cannot name a party; of two entries with
            // the same id the first one stays.
            if (party.id != 0 && !m_parties.contains(party.id)) {
                m_parties.emplace(party.id, std::move(party));
            }
        }
    }
    if (const auto invites = root.find("invites"); invites != root.end() && invites->is_array()) {
        for (const nlohmann::json& entry : *invites) {
            PartyInvite invite{ReadUnsignedField(entry, "partyId", kAnyU64), ReadStringField(entry, "inviterUid"),
                               ReadStringField(entry, "inviterDisplayName"), ReadStringField(entry, "inviteeUid"),
                               ReadUnsignedField(entry, "sentAt", kAnyU64)};
            // An invitation is not matched against the loaded parties; one whose party is gone
            // stays until Accept drops it.
            if (invite.partyId != 0 && !invite.inviteeUid.empty()) {
                m_invites.push_back(std::move(invite));
            }
        }
    }
    if (const auto messages = root.find("messages"); messages != root.end() && messages->is_array()) {
        for (const nlohmann::json& entry : *messages) {
            PartyMessage message{ReadUnsignedField(entry, "partyId", kAnyU64), ReadStringField(entry, "fromUid"),
                                 ReadStringField(entry, "fromDisplayName"), ReadStringField(entry, "text"),
                                 ReadUnsignedField(entry, "sentAt", kAnyU64)};
            if (message.partyId != 0) {
                m_messages.push_back(std::move(message));
            }
        }
    }
}

}  // namespace kavo::online
