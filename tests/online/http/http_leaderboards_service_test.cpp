// The HTTP leaderboards service against the local test backend: paths with
// encoded board ids, what needs a token, and malformed answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/services/leaderboards_service.h"
#include "tests/common/test_online_backend.h"
#include "tests/online/backend_provider.h"
#include "tests/online/sent_requests.h"

namespace kavo::online {
namespace {

using test::BackendAnswer;

struct Fixture : BackendProvider {
    LeaderboardsService& boards = *provider.Leaderboards();
    // Gives each recorded request as one string, with " [token]" at the end when it carried one,
    // so a single comparison covers order, target, body and authorization.
    std::vector<std::string> Sent() const { return SentRequests(backend, TokenMark::On); }
};

TEST(HttpLeaderboardsServiceTest, TopNeedsNoTokenWhileTheUsersOperationsSendNothingWithoutOne) {
    Fixture f;
    // An empty id is refused locally: the expected requests below start with the definition of
    // "a/b".
    f.boards.DefineBoard("", "refused", true);
    f.boards.DefineBoard("a/b", "Slashed", false);
    EXPECT_FALSE(f.boards.SubmitScore("a/b", 5));
    EXPECT_TRUE(f.boards.AroundMe("a/b", 2).empty());
    // Rank 0 means no rank, and is also what a call without a token returns.
    EXPECT_EQ(f.boards.MyRank("a/b"), 0u);
    // A count of 0 is not answered locally but sent as "n=0", so the empty result comes from the
    // backend.
    EXPECT_TRUE(f.boards.Top("a/b", 0).empty());
    EXPECT_EQ(f.boards.Boards(), (std::vector<LeaderboardDefinition>{{"a/b", "Slashed", false}}));
    // The id keeps its slash inside the JSON body and is encoded just in the path. None of the
    // three requests ends in "[token]", since nobody has signed in.
    EXPECT_EQ(f.Sent(), (std::vector<std::string>{
                            R"(POST /v1/leaderboards/define {"descending":false,"displayName":"Slashed","id":"a/b"})",
                            "GET /v1/leaderboards/a%2Fb/top?n=0", "GET /v1/leaderboards"}));
}

TEST(HttpLeaderboardsServiceTest, ScoresAndQueriesTravelWithTheEncodedBoardId) {
    Fixture f;
    f.boards.DefineBoard("a/b", "Slashed", true);
    // Each sign-in replaces the user before it, so the scores belong to three players and "u3" is
    // the one still signed in for the queries below.
    for (const char* uid : {"u1", "u2", "u3"}) {
        ASSERT_TRUE(f.provider.Identity()->SignIn(uid, uid));
        // The uid is compared as a std::string because two char pointers would compare by address.
        // "u2" gets -7 and the others 40, which sets up a tie.
        ASSERT_TRUE(f.boards.SubmitScore("a/b", uid == std::string("u2") ? -7 : 40));
    }
    EXPECT_FALSE(f.boards.SubmitScore("nope", 1));  // 404
    f.backend.ClearRequests();
    const std::vector<LeaderboardEntry> top = f.boards.Top("a/b", 2);
    // The tie at 40 goes to the earlier submission: "u1" at 1001 comes before "u3" at 1003. "u2"
    // submitted at 1002, but its -7 ranks third and falls outside the limit of 2.
    EXPECT_EQ(top, (std::vector<LeaderboardEntry>{{"u1", "u1", 40, 1001}, {"u3", "u3", 40, 1003}}));
    // The count applies to each side of the player: "u3" has rank 2, so a count of 1 covers ranks
    // 1 to 3 and gives three entries, not one.
    EXPECT_EQ(f.boards.AroundMe("a/b", 1).size(), 3u);
    EXPECT_EQ(f.boards.MyRank("a/b"), 2u);
    // The smallest 64-bit score is written as a subtraction because 9223372036854775808 without
    // its sign does not fit a signed 64-bit literal. It must reach the body with all its digits.
    ASSERT_TRUE(f.boards.SubmitScore("a/b", -9223372036854775807LL - 1));
    EXPECT_EQ(f.Sent(),
              (std::vector<std::string>{
                  "GET /v1/leaderboards/a%2Fb/top?n=2 [token]", "GET /v1/leaderboards/a%2Fb/around?count=1 [token]",
                  "GET /v1/leaderboards/a%2Fb/rank [token]",
                  R"(POST /v1/leaderboards/a%2Fb/scores {"score":-9223372036854775808} [token])"}));
}

TEST(HttpLeaderboardsServiceTest, MalformedAnswersGiveTheFailureValue) {
    Fixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("u", "U"));
    // The large number is 2^64 - 1, which does not fit a signed 64-bit score. A negative score is
    // legal, as -7 above shows, but a negative "submittedAt" is refused here. The third body shows
    // that a valid first entry does not survive a bad second one.
    const char* entries[] = {
        R"([])",
        R"({"entries":{}})",
        R"({"entries":[{"uid":"a","score":1},"b"]})",
        R"({"entries":[{"uid":"a","score":"1"}]})",
        R"({"entries":[{"uid":"a","score":1.5}]})",
        R"({"entries":[{"uid":"a","score":18446744073709551615}]})",
        R"({"entries":[{"uid":"a","submittedAt":-1}]})",
        R"({"entries":[{"uid":null}]})",
    };
    for (const char* body : entries) {
        SCOPED_TRACE(body);
        // This prefix matches both the top and the around path of board "b", so the answer is
        // scripted twice, once for each call below.
        f.backend.Script("GET", "/v1/leaderboards/b/", BackendAnswer::Json(200, body), 2);
        EXPECT_TRUE(f.boards.Top("b", 3).empty());
        EXPECT_TRUE(f.boards.AroundMe("b", 3).empty());
    }
    const char* boards[] = {R"({"boards":[{"id":"a"},{"id":2}]})", R"({"boards":[{"id":"a","descending":"no"}]})",
                            R"({"boards":"a"})"};
    for (const char* body : boards) {
        f.backend.Script("GET", "/v1/leaderboards", BackendAnswer::Json(200, body));
        EXPECT_TRUE(f.boards.Boards().empty()) << body;
    }
    // The largest 32-bit rank, 4294967295, is returned as it is, and one more gives 0. The -1
    // would also become 4294967295 if it were simply converted, so the expected 0 shows that the
    // range is checked first.
    const struct {
        BackendAnswer answer;
        std::uint32_t rank;
    } ranks[] = {{BackendAnswer::Json(200, R"({"rank":4294967295})"), 4294967295u},
                 {BackendAnswer::Json(200, R"({"rank":4294967296})"), 0},
                 {BackendAnswer::Json(200, R"({"rank":-1})"), 0},
                 {BackendAnswer::Json(200, R"({"rank":"3"})"), 0},
                 {BackendAnswer::Json(200, R"([3])"), 0},
                 {BackendAnswer::Status(204), 0},
                 {BackendAnswer::Status(500), 0}};
    for (const auto& r : ranks) {
        f.backend.Script("GET", "/v1/leaderboards/b/rank", r.answer);
        EXPECT_EQ(f.boards.MyRank("b"), r.rank) << r.answer.body;
    }
    // Fields missing from an element take their defaults.
    f.backend.Script("GET", "/v1/leaderboards/b/top", BackendAnswer::Json(200, R"({"entries":[{}]})"));
    // The result is one entry of defaults and not an empty list, which sets a missing field apart
    // from one of the wrong type.
    EXPECT_EQ(f.boards.Top("b", 1), (std::vector<LeaderboardEntry>{{"", "", 0, 0}}));
}

}  // namespace
}  // namespace kavo::online
