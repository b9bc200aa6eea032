// The local party service: parties, invitations and messages of every user in
// one shared file, leadership, erasure with the last member, lenient loading.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/online/services/identity_service.h"
#include "engine/online/local_stub/local_json_store.h"
#include "engine/online/local_stub/local_stub_online_provider.h"
#include "engine/online/local_stub/local_stub_party_service.h"
#include "engine/online/services/party_service.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// One provider with the users of a test taking turns at signing in.
struct Users {
    // The directory is all that two Users need to share: a second one built on the same path reads
    // back what the first has saved.
    explicit Users(const std::string& dir) : provider(dir) {}
    // Signs the user in before handing out the service, so the call chained to it runs as that
    // user; "a" gets the display name "N-a". The service acts for whoever signed in last, so call
    // As again for each step instead of keeping the reference. The check is an EXPECT because
    // gtest's fatal ASSERT needs a function that returns void.
    PartyService& As(const std::string& uid) {
        EXPECT_TRUE(provider.Identity()->SignIn(uid, "N-" + uid));
        return *provider.Party();
    }
    LocalStubOnlineProvider provider;
};

// Parses the file afresh at each call, so a check sees what the last operation saved and not what
// the provider holds in memory. Malformed text makes parse throw, which fails the test.
nlohmann::json ReadFile(const test::TempDir& dir) {
    return nlohmann::json::parse(test::ReadTestFile(dir / "parties.json"));
}

// Keeps the stored order and marks the leader with a star, so one comparison checks membership,
// order and leadership: a leading before c gives {"a*", "c"}. No party gives an empty list, the
// same as a party without members.
std::vector<std::string> MemberUids(const std::optional<Party>& party) {
    std::vector<std::string> uids;
    // The range binds to a member of the temporary that value_or returns, which keeps that
    // temporary alive for the whole loop.
    for (const PartyMember& m : party.value_or(Party{}).members) {
        uids.push_back(m.uid + (m.isLeader ? "*" : ""));
    }
    return uids;
}

// Keeps the order of the service's answer, since the tests compare order as well as content.
std::vector<std::string> Texts(const std::vector<PartyMessage>& messages) {
    std::vector<std::string> texts;
    for (const PartyMessage& m : messages) {
        texts.push_back(m.text);
    }
    return texts;
}

// Follows party 1 from creation to erasure, then shows that its id is not given out again. The
// steps depend on each other: each one needs the membership left by the step before.
TEST(LocalStubPartyServiceTest, CreateLeadAndIdsNeverReused) {
    test::TempDir dir;
    Users users(dir.Str());
    // Asks the provider directly, because As would sign somebody in. The answer 0 means refusal,
    // and a refusal must not create the file either.
    EXPECT_EQ(users.provider.Party()->Create(), 0u);  // signed out
    EXPECT_FALSE(std::filesystem::exists(dir / "parties.json"));

    EXPECT_EQ(users.As("a").Create(), 1u);
    EXPECT_EQ(test::ReadTestFile(dir / "parties.json"),
              ReadFile(dir).dump(2));  // two-space objects with sorted keys, no trailing newline
    nlohmann::json file = ReadFile(dir);
    EXPECT_EQ(file["type"], "onlineParties");
    EXPECT_EQ(file["nextId"], 2);
    ASSERT_EQ(file["parties"].size(), 1u);
    EXPECT_EQ(file["parties"][0]["members"],
              nlohmann::json::parse(R"([{"displayName":"N-a","isLeader":true,"uid":"a"}])"));
    EXPECT_EQ(users.As("a").Create(), 0u);  // already in a party
    // The refused Create must not use up an id, so the next party can still become number 2.
    EXPECT_EQ(ReadFile(dir)["nextId"], 2);

    // The leader leaves: the earliest remaining member leads.
    ASSERT_TRUE(users.As("a").Invite("b", "B"));
    ASSERT_TRUE(users.As("a").Invite("c", "C"));
    // c accepts before b although b was invited first. This shows that members stand in order of
    // acceptance, and it makes c the one who leads once a leaves.
    ASSERT_TRUE(users.As("c").Accept(1));
    ASSERT_TRUE(users.As("b").Accept(1));
    EXPECT_EQ(MemberUids(users.As("b").Current()), (std::vector<std::string>{"a*", "c", "b"}));
    ASSERT_TRUE(users.As("a").Leave());
    EXPECT_FALSE(users.As("a").Current().has_value());
    // A second Leave has no party to act on and answers false.
    EXPECT_FALSE(users.As("a").Leave());
    EXPECT_EQ(MemberUids(users.As("b").Current()), (std::vector<std::string>{"c*", "b"}));
    ASSERT_TRUE(users.As("b").Leave());  // not the leader: nothing else changes
    EXPECT_EQ(MemberUids(users.As("c").Current()), (std::vector<std::string>{"c*"}));

    // The last member leaves: the party and its invitations go, its messages stay.
    ASSERT_TRUE(users.As("c").SendMessage("bye"));
    // Leaves an invitation pending when the party ends, so the check for empty invites below has
    // something to prove.
    ASSERT_TRUE(users.As("c").Invite("d", "D"));
    ASSERT_TRUE(users.As("c").Leave());
    EXPECT_FALSE(users.As("c").Current().has_value());
    file = ReadFile(dir);
    EXPECT_TRUE(file["parties"].empty());
    EXPECT_TRUE(file["invites"].empty());
    ASSERT_EQ(file["messages"].size(), 1u);
    EXPECT_EQ(file["messages"][0]["text"], "bye");
    EXPECT_TRUE(users.As("d").MyInvites().empty());
    EXPECT_EQ(users.As("c").Create(), 2u);
    // A new provider reads the same state back.
    Users again(dir.Str());
    // Compares the whole party, not only the uids, so a field lost between saving and loading
    // would show here.
    EXPECT_EQ(again.As("c").Current(), users.As("c").Current());
    // Ids 1 and 2 are used up, one of them by an erased party, so the count must have come from
    // the stored nextId.
    EXPECT_EQ(again.As("a").Create(), 3u);
}

// Parties 1 and 2 invite the same users, so the party id in each check tells whose invitation was
// kept, replaced or consumed.
TEST(LocalStubPartyServiceTest, InvitationsAreReplacedListedNewestFirstAndAccepted) {
    test::TempDir dir;
    Users users(dir.Str());
    EXPECT_FALSE(users.As("a").Invite("b", "B"));  // no party
    ASSERT_EQ(users.As("a").Create(), 1u);
    ASSERT_EQ(users.As("x").Create(), 2u);
    EXPECT_FALSE(users.As("a").Invite("", "Nobody"));
    EXPECT_FALSE(users.As("a").Invite("a", "Me"));  // a member already
    ASSERT_TRUE(users.As("a").Invite("b", "B"));
    ASSERT_TRUE(users.As("x").Invite("b", "B"));
    ASSERT_TRUE(users.As("a").Invite("b", "B again"));  // replaces the first, moves to the end
    const nlohmann::json invites = ReadFile(dir)["invites"];
    ASSERT_EQ(invites.size(), 2u);
    EXPECT_EQ(invites[0]["partyId"], 2);
    // The time depends on the clock, so it is copied from the entry itself. The comparison still
    // demands every other key and value, and fails on an extra key.
    EXPECT_EQ(invites[1], (nlohmann::json{{"partyId", 1}, {"inviterUid", "a"}, {"inviterDisplayName", "N-a"},
                                          {"inviteeUid", "b"}, {"sentAt", invites[1]["sentAt"]}}));
    // Equal times are allowed, as both invitations may be sent within one tick of the clock. The
    // listing below must put party 1 first even then.
    EXPECT_GE(invites[1]["sentAt"].get<std::uint64_t>(), invites[0]["sentAt"].get<std::uint64_t>());

    const std::vector<PartyInvite> mine = users.As("b").MyInvites();
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].partyId, 1u);  // the newest first
    EXPECT_EQ(mine[1].partyId, 2u);
    EXPECT_FALSE(users.As("b").Accept(7));
    ASSERT_TRUE(users.As("b").Accept(2));
    EXPECT_FALSE(users.As("b").Accept(1));  // already in a party: the invitation stays
    // Accepting party 2 used up that invitation; the refused Accept of party 1 left its own in
    // place.
    ASSERT_EQ(users.As("b").MyInvites().size(), 1u);

    // Accepting into a party erased after the invitation: false, and the invitation goes.
    ASSERT_TRUE(users.As("a").Invite("c", "C"));
    // a is the only member of party 1, so leaving erases the party and c's invitation to it.
    ASSERT_TRUE(users.As("a").Leave());
    ASSERT_TRUE(users.As("x").Invite("c", "C"));
    EXPECT_EQ(users.As("c").MyInvites().size(), 1u);  // party 1's went with the party
    // An invitation that outlived its party (party 1 is gone).
    nlohmann::json file = ReadFile(dir);
    // Leaving a party through the service removes its invitations, so this one has to be written
    // in by hand. It has no inviter fields, which also shows that a load does without them.
    file["invites"].push_back({{"partyId", 1}, {"inviteeUid", "c"}, {"sentAt", 1}});
    test::WriteTestFile(dir / "parties.json", file.dump());
    Users reloaded(dir.Str());
    ASSERT_EQ(reloaded.As("c").MyInvites().size(), 2u);  // still listed
    // The failed Accept drops the orphan both from the list and from the file. c is still in no
    // party afterwards, so party 2 can be accepted.
    EXPECT_FALSE(reloaded.As("c").Accept(1));
    EXPECT_EQ(reloaded.As("c").MyInvites().size(), 1u);
    EXPECT_EQ(ReadFile(dir)["invites"].size(), 1u);
    EXPECT_TRUE(reloaded.As("c").Accept(2));
}

// The limit counts back from the newest message, but the answer runs from oldest to newest. Party
// 2's message is sent first and must not show up in party 1's list.
TEST(LocalStubPartyServiceTest, MessagesAreTheLastOfTheCallersParty) {
    test::TempDir dir;
    Users users(dir.Str());
    EXPECT_FALSE(users.As("a").SendMessage("none"));
    EXPECT_TRUE(users.As("a").Messages(0).empty());
    ASSERT_EQ(users.As("a").Create(), 1u);
    ASSERT_EQ(users.As("z").Create(), 2u);
    ASSERT_TRUE(users.As("z").SendMessage("other party"));
    // The empty text is a message like the others: it is accepted, stored and counted.
    for (const char* text : {"one", "", "three", "four", "five"}) {
        ASSERT_TRUE(users.As("a").SendMessage(text));
    }
    const struct {
        std::uint32_t limit;
        std::vector<std::string> texts;
    } cases[] = {{0, {"one", "", "three", "four", "five"}}, {2, {"four", "five"}}, {5, {"one", "", "three", "four", "five"}},
                 {9, {"one", "", "three", "four", "five"}}, {1, {"five"}}};
    // Limit 0 means no limit. With five messages, 2 gives "four" and "five", while 5 and 9 both
    // give all five.
    for (const auto& [limit, texts] : cases) {
        EXPECT_EQ(Texts(users.As("a").Messages(limit)), texts) << limit;
    }
    EXPECT_EQ(users.As("a").Messages(1)[0].fromDisplayName, "N-a");
}

// Each row is a file found at start-up. The checks read what the load kept, then Create saves, so
// the file shows that the new party was added beside the kept ones.
TEST(LocalStubPartyServiceTest, FilesAreReadLenientlyAndCreateNeverOverwrites) {
    const struct {
        const char* name;
        const char* text;
        std::uint64_t created;           // what the next Create of a new user answers
        std::vector<std::string> aParty;  // the members of user a's party
        std::size_t invitesOfB;
        bool warns;
        std::size_t storedParties;
    } cases[] = {
        {"missing nextId", R"({"type":"onlineParties"})", 1, {}, 0, false, 0},
        {"foreign type", R"({"type":"onlineSessions","nextId":5,"parties":[{"id":3,"members":[{"uid":"a"}]}]})", 1, {}, 0,
         false, 0},
        {"id 0 and a repeated id dropped",
         R"({"type":"onlineParties","nextId":9,"parties":[{"id":0,"members":[{"uid":"a"}]},)"
         R"({"id":4,"members":[{"uid":"a","isLeader":true}]},{"id":4,"members":[{"uid":"b"}]}]})",
         9, {"a*"}, 0, false, 1},
        {"invitations with id 0 or no invitee dropped",
         R"({"type":"onlineParties","nextId":2,"invites":[{"partyId":0,"inviteeUid":"b"},{"partyId":1},)"
         R"({"partyId":1,"inviteeUid":""},{"partyId":1,"inviteeUid":"b"}]})",
         2, {}, 1, false, 0},
        {"nextId below a stored id", R"({"type":"onlineParties","nextId":2,"parties":[{"id":5,"members":[{"uid":"a"}]}]})",
         6, {"a"}, 0, false, 1},
        {"nextId 0", R"({"type":"onlineParties","nextId":0})", 1, {}, 0, false, 0},
        {"party with no members kept, nextId at its id", R"({"type":"onlineParties","nextId":3,"parties":[{"id":3}]})", 4,
         {}, 0, false, 1},
        {"wrong type keeps what came before",
         R"({"type":"onlineParties","nextId":7,"parties":[{"id":2,"members":[{"uid":"a"}]},{"id":"3"}]})", 7, {"a"}, 0,
         true, 1},
        {"nextId of another type", R"({"type":"onlineParties","nextId":"7"})", 1, {}, 0, true, 0},
    };
    // The next id is the stored nextId or one above the highest stored id, whichever is larger:
    // nextId 2 with party 5 gives 6, and nextId 3 with party 3 gives 4. A wrong type in the second
    // party keeps the first and the nextId of 7 read before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteTestFile(dir / "parties.json", c.text);
        // Capturing has to begin before Users is built, because the load and its warning happen in
        // that construction.
        test::LogCapture log;
        Users users(dir.Str());
        EXPECT_EQ(log.Contains("LocalStubPartyService::LoadFromDisk: parse '" + (dir / "parties.json") + "' failed: "),
                  c.warns);
        // A failed parse is reported once. Dropped entries and a foreign type are passed over
        // without a line in the log.
        EXPECT_EQ(log.Lines().size(), c.warns ? 1u : 0u);
        EXPECT_EQ(MemberUids(users.As("a").Current()), c.aParty);
        EXPECT_EQ(users.As("b").MyInvites().size(), c.invitesOfB);
        EXPECT_EQ(users.As("new").Create(), c.created);
        const nlohmann::json after = ReadFile(dir);
        EXPECT_EQ(after["nextId"], c.created + 1);
        EXPECT_EQ(after["parties"].size(), c.storedParties + 1);  // none replaced
    }
}

TEST(LocalStubPartyServiceTest, OldMessagesArePrunedSoTheFileStaysReadable) {
    test::TempDir dir;
    const std::size_t tenMiB = 10u << 20;
    {
        Users users(dir.Str());
        ASSERT_EQ(users.As("a").Create(), 1u);
        // Seven of them would be a file larger than a load reads.
        for (char c = 'a'; c < 'h'; ++c) {
            // Seven texts of 10 MiB make 70 MiB, so older ones have to go while these are being
            // sent. Each has its own letter, which tells later which ones survived.
            ASSERT_TRUE(users.As("a").SendMessage(std::string(tenMiB, c))) << c;
        }
        ASSERT_TRUE(users.As("a").SendMessage("hi"));
    }
    EXPECT_LT(std::filesystem::file_size(dir / "parties.json"), LocalJsonStore::kMaxFileBytes);
    test::LogCapture log;
    Users users(dir.Str());
    ASSERT_EQ(MemberUids(users.As("a").Current()), std::vector<std::string>{"a*"});
    // Only what fits the budget, newest first, was kept.
    EXPECT_EQ(Texts(users.As("a").Messages(0)), (std::vector<std::string>{std::string(tenMiB, 'g'), "hi"}));
    EXPECT_TRUE(log.Lines().empty());

    // One message larger than the budget alone (escaped: six bytes per
    // control byte) is refused, and nothing is pruned for it.
    for (const std::string& text :
         {std::string(LocalStubPartyService::kMaxMessageBytes, 'x'), std::string(3u << 20, '\x01')}) {
        // Emptied for each text, so the second refusal has to log a line of its own.
        log.Clear();
        EXPECT_FALSE(users.As("a").SendMessage(text));
        EXPECT_TRUE(log.Contains("LocalStubPartyService::SendMessage: refused a message of "));
        EXPECT_EQ(users.As("a").Messages(0).size(), 2u);
    }
}

}  // namespace
}  // namespace kavo::online
