#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::online {

/// One member of a party.
struct PartyMember {
    std::string uid;
    std::string displayName;  // as it was when the member joined
    bool isLeader = false;

    friend bool operator==(const PartyMember&, const PartyMember&) = default;
};

/// A group of users; real parties have ids from 1 upward.
struct Party {
    std::uint64_t id = 0;
    std::uint64_t createdAt = 0;       // seconds since 1970
    std::vector<PartyMember> members;  // join order, the creator first

    friend bool operator==(const Party&, const Party&) = default;
};

/// An invitation, named by its party: at most one per party and invitee.
struct PartyInvite {
    std::uint64_t partyId = 0;
    std::string inviterUid;
    std::string inviterDisplayName;  // as it was when sent
    std::string inviteeUid;
    std::uint64_t sentAt = 0;  // seconds since 1970

    friend bool operator==(const PartyInvite&, const PartyInvite&) = default;
};

/// A chat message sent in a party.
struct PartyMessage {
    std::uint64_t partyId = 0;
    std::string fromUid;
    std::string fromDisplayName;  // as it was when sent
    std::string text;             // exactly as sent
    std::uint64_t sentAt = 0;     // seconds since 1970

    friend bool operator==(const PartyMessage&, const PartyMessage&) = default;
};

}  // namespace kavo::online
