// The local matchmaking queue: ticket numbers, one ticket per player, and
// the grouping of Process by game mode and player count in queue order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/online/services/identity_service.h"
#include "engine/online/local_stub/local_stub_online_provider.h"
#include "engine/online/services/matchmaking_service.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// Couples a provider with a record of the matches it reports. The callback keeps this object's
// address, so a Queue must not be copied or moved once built.
struct Queue {
    explicit Queue(const std::string& dir) : provider(dir) {
        provider.Matchmaking()->SetMatchCallback([this](const MatchmakingMatch& m) { matches.push_back(m); });
    }
    // Signs in as uid first, because a ticket belongs to the current user. Earlier users' tickets
    // stay queued when the user changes. Returns the ticket id, or an empty string when the ticket
    // is refused.
    std::string Submit(const std::string& uid, const std::string& mode, std::uint32_t players) {
        EXPECT_TRUE(provider.Identity()->SignIn(uid, "N-" + uid));
        return provider.Matchmaking()->SubmitTicket(mode, players);
    }
    // Lists the players still waiting, oldest ticket first.
    std::vector<std::string> QueuedUids() {
        std::vector<std::string> uids;
        for (const MatchmakingTicket& t : provider.Matchmaking()->Tickets()) {
            uids.push_back(t.playerUid);
        }
        return uids;
    }
    LocalStubOnlineProvider provider;
    std::vector<MatchmakingMatch> matches;
};

TEST(LocalStubMatchmakingServiceTest, ProcessGroupsInQueueOrder) {
    // In the anchor case p0 is the oldest and wants three players, and p3 and p4 want the same, so
    // they form match-1 although p1 and p2 stand closer to the front as a pair. A group that
    // cannot fill does not block the others: with p0 waiting for three, "solo" still gets its
    // match.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::uint32_t>> tickets;  // mode and size, one player each
        std::uint32_t formed;
        std::vector<MatchmakingMatch> matches;
        std::vector<std::string> left;
    } cases[] = {
        {"four of one mode form two in order",
         {{"m", 2}, {"m", 2}, {"m", 2}, {"m", 2}},
         2,
         {{"match-1", "m", {"p0", "p1"}}, {"match-2", "m", {"p2", "p3"}}},
         {}},
        {"modes never mix",
         {{"one", 2}, {"two", 3}, {"one", 2}, {"two", 3}},
         1,
         {{"match-1", "one", {"p0", "p2"}}},
         {"p1", "p3"}},
        {"sizes never mix", {{"m", 2}, {"m", 3}, {"m", 3}}, 0, {}, {"p0", "p1", "p2"}},
        {"a one-player match", {{"m", 3}, {"solo", 1}}, 1, {{"match-1", "solo", {"p1"}}}, {"p0"}},
        {"the oldest that can fill anchors",
         {{"m", 3}, {"m", 2}, {"m", 2}, {"m", 3}, {"m", 3}},
         2,
         {{"match-1", "m", {"p0", "p3", "p4"}}, {"match-2", "m", {"p1", "p2"}}},
         {}},
        {"an empty queue", {}, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Queue queue(dir.Str());
        // Each ticket gets its own uid, since a player can hold only one. The index gives both the
        // uid and the ticket number, p0 with ticket-1.
        for (std::size_t i = 0; i < c.tickets.size(); ++i) {
            EXPECT_EQ(queue.Submit("p" + std::to_string(i), c.tickets[i].first, c.tickets[i].second),
                      "ticket-" + std::to_string(i + 1));
        }
        // One call forms every match it can, which is why the second call below returns 0 even
        // where players are left waiting.
        EXPECT_EQ(queue.provider.Matchmaking()->Process(), c.formed);
        EXPECT_EQ(queue.matches, c.matches);
        EXPECT_EQ(queue.QueuedUids(), c.left);
        EXPECT_EQ(queue.provider.Matchmaking()->Process(), 0u);
    }
}

TEST(LocalStubMatchmakingServiceTest, SubmitRefusalsCancelAndNumbers) {
    test::TempDir dir;
    {
        Queue queue(dir.Str());
        MatchmakingService& mm = *queue.provider.Matchmaking();
        EXPECT_EQ(mm.SubmitTicket("m", 2), "");  // signed out
        // An empty mode and a size of 0 are refused. No refusal uses up a number, so the first
        // accepted ticket is still ticket-1.
        EXPECT_EQ(queue.Submit("a", "", 2), "");
        EXPECT_EQ(queue.Submit("a", "m", 0), "");
        EXPECT_EQ(queue.Submit("a", "m", 2), "ticket-1");
        EXPECT_EQ(queue.Submit("a", "other", 4), "");  // one ticket per player, any mode
        EXPECT_EQ(queue.Submit("b", "m", 3), "ticket-2");
        EXPECT_EQ(queue.Submit("c", "m", 3), "ticket-3");
        const std::vector<MatchmakingTicket> tickets = mm.Tickets();
        // The checks below index into the list, so the test stops here if it is too short.
        ASSERT_EQ(tickets.size(), 3u);
        EXPECT_EQ(tickets[0].playerDisplayName, "N-a");
        EXPECT_EQ(tickets[1].maxPlayers, 3u);
        queue.provider.Identity()->SignOut();
        // An unknown id gives false, and so does cancelling the same ticket a second time.
        EXPECT_FALSE(mm.Cancel("ticket-9"));
        EXPECT_TRUE(mm.Cancel("ticket-2"));  // no sign-in needed, any player's ticket
        EXPECT_FALSE(mm.Cancel("ticket-2"));
        EXPECT_EQ(queue.QueuedUids(), (std::vector<std::string>{"a", "c"}));
        // Without a callback matches still form and leave the queue.
        mm.SetMatchCallback({});
        // d pairs with a, as both want "m" with two players; c wants three and stays. The
        // cancelled ticket-2 is not given out again, so the number is 4.
        EXPECT_EQ(queue.Submit("d", "m", 2), "ticket-4");
        EXPECT_EQ(mm.Process(), 1u);
        EXPECT_TRUE(queue.matches.empty());
        EXPECT_EQ(queue.QueuedUids(), (std::vector<std::string>{"c"}));
    }
    // Uses the same folder as the queue above, which still held c when its scope ended. The empty
    // list shows that tickets do not outlive their provider.
    Queue fresh(dir.Str());  // numbers restart with a new provider
    EXPECT_TRUE(fresh.provider.Matchmaking()->Tickets().empty());
    // A one-player ticket fills its own match, so the match number can be seen restarting as well.
    EXPECT_EQ(fresh.Submit("a", "m", 1), "ticket-1");
    EXPECT_EQ(fresh.provider.Matchmaking()->Process(), 1u);
    ASSERT_EQ(fresh.matches.size(), 1u);
    EXPECT_EQ(fresh.matches[0].matchId, "match-1");
}

}  // namespace
}  // namespace kavo::online
