#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/online/local_stub/local_json_store.h"
#include "engine/online/services/online_user.h"
#include "engine/online/services/party_service.h"

namespace kavo::online {

class IdentityService;

/// The party service of the local provider: every user's parties,
/// invitations and messages in one "<dir>/parties.json" shared by users and
/// processes, read at construction and again whenever another process
/// replaced it, and rewritten whole, under the store's lock, after every
/// change, so users who sign in one after another (or in two windows at once)
/// can invite each other. Messages are pruned oldest first to keep their
/// stored form within `kMaxMessageBytes`. A change whose write failed
/// answers failure and leaves nothing changed. Main thread only.
class LocalStubPartyService final : public PartyService {
public:
    /// The most bytes the messages of all parties take in the file (each
    /// counted as its compact JSON object): sending a message drops the
    /// oldest messages, of any party, until the rest fit; a message larger
    /// than this alone is refused.
    static constexpr std::size_t kMaxMessageBytes = 16u * 1024 * 1024;

    /// Reads the file; `identity` is the provider's and outlives this service.
    LocalStubPartyService(std::string dataDirectory, IdentityService* identity);

    /// Takes the stored next id, or one above every stored party when a
    /// hand-edited file holds a smaller one, so no stored party is replaced.
    [[nodiscard]] std::uint64_t Create() override;
    [[nodiscard]] std::optional<Party> Current() override;
    /// Leadership passes to the earliest remaining member; the last member's
    /// leave erases the party and its invitations (its messages stay).
    [[nodiscard]] bool Leave() override;
    /// Replaces an earlier invitation for the same party and invitee.
    [[nodiscard]] bool Invite(std::string_view inviteeUid, std::string_view inviteeDisplayName) override;
    /// Newest first.
    [[nodiscard]] std::vector<PartyInvite> MyInvites() override;
    /// False, with the stale invitation dropped, when the party is gone.
    [[nodiscard]] bool Accept(std::uint64_t partyId) override;
    /// Prunes the oldest messages beyond `kMaxMessageBytes`.
    [[nodiscard]] bool SendMessage(std::string_view text) override;
    [[nodiscard]] std::vector<PartyMessage> Messages(std::uint32_t limit) override;

    /// "<dir>/parties.json".
    [[nodiscard]] std::string FilePath() const;

private:
    [[nodiscard]] Party* CallersParty(const std::optional<OnlineUser>& caller);
    [[nodiscard]] LocalJsonStore::Binding FileBinding();
    void LoadFromDisk(const nlohmann::json& root);
    [[nodiscard]] nlohmann::json SaveToDisk() const;
    /// Reads the file again when another process replaced it.
    void Refresh();
    /// Drops the oldest messages until the rest fit `kMaxMessageBytes`.
    void PruneMessages();

    std::string m_dataDirectory;
    IdentityService* m_identity;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, Party> m_parties;  // ascending id
    std::vector<PartyInvite> m_invites;         // in the order made
    std::vector<PartyMessage> m_messages;       // in the order sent
    LocalJsonStore m_store;
};

}  // namespace kavo::online
