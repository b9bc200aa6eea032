// The HTTP matchmaking relays against the local test backend: paths, bodies,
// "formedCount" and "myMatches", and malformed answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/services/matchmaking_service.h"
#include "tests/common/test_online_backend.h"
#include "tests/online/backend_config.h"

namespace kavo::online {
namespace {

using test::BackendAnswer;
using test::TestOnlineBackend;

// Joins method, target and body with spaces, so a request without a body ends in a space after its
// target. The empty case is handled first because back() on an empty vector is undefined.
std::string Last(const TestOnlineBackend& backend) {
    const std::vector<test::RecordedRequest> requests = backend.Requests();
    return requests.empty() ? std::string("none")
                            : requests.back().method + " " + requests.back().target + " " + requests.back().body;
}

TEST(HttpMatchmakingServiceTest, RequestsAndAnswers) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(BackendConfig(backend));
    MatchmakingService& mm = *provider.Matchmaking();
    // Without a token each call returns its own failure value: an empty id, false, no tickets, and
    // 0 matches. The count below shows that none of them reached the backend.
    EXPECT_EQ(mm.SubmitTicket("m", 2), "");
    EXPECT_FALSE(mm.Cancel("t"));
    EXPECT_TRUE(mm.Tickets().empty());
    EXPECT_EQ(mm.Process(), 0u);
    EXPECT_EQ(backend.RequestCount(), 0u);
    ASSERT_TRUE(provider.Identity()->SignIn("me", "Me"));
    // Drops the sign-in from the record, so the next count can show that a ticket with an empty
    // game mode is refused before sending.
    backend.ClearRequests();
    EXPECT_EQ(mm.SubmitTicket("", 2), "");
    EXPECT_EQ(backend.RequestCount(), 0u);

    backend.Script("POST", "/v1/matchmaking/tickets", BackendAnswer::Json(200, R"({"ticketId":"T 1"})"));
    // The backend's id is returned unchanged, space included; it is encoded later, when it becomes
    // part of a path.
    EXPECT_EQ(mm.SubmitTicket("capture the orb", 0), "T 1");  // the size is the backend's to judge
    EXPECT_EQ(Last(backend), R"(POST /v1/matchmaking/tickets {"gameMode":"capture the orb","maxPlayers":0})");

    backend.Script("DELETE", "/v1/matchmaking/tickets/", BackendAnswer::Status(204));
    // The id is a path segment here, so "T 1/x" becomes "T%201%2Fx"; with a raw slash it would be
    // split into two segments.
    EXPECT_TRUE(mm.Cancel("T 1/x"));
    EXPECT_EQ(Last(backend), "DELETE /v1/matchmaking/tickets/T%201%2Fx ");

    backend.Script("GET", "/v1/matchmaking/tickets",
                   BackendAnswer::Json(200, R"({"tickets":[{"ticketId":"a","playerUid":"u","playerDisplayName":"U",)"
                                            R"("gameMode":"m","maxPlayers":3,"submittedAt":-5},{}]})"));
    // An element without fields becomes a ticket of defaults, where "maxPlayers" is 1 and not 0. A
    // negative "submittedAt" is accepted, unlike in the leaderboard entries.
    EXPECT_EQ(mm.Tickets(), (std::vector<MatchmakingTicket>{{"a", "u", "U", "m", 3, -5}, {"", "", "", "", 1, 0}}));

    // Without a callback "myMatches" is not read, not even a malformed one.
    const char* processed = R"({"formedCount":3,"myMatches":[{"matchId":"x","gameMode":"m","playerUids":["me","b"]}]})";
    backend.Script("POST", "/v1/matchmaking/process", BackendAnswer::Json(200, R"({"formedCount":3,"myMatches":7})"));
    EXPECT_EQ(mm.Process(), 3u);
    EXPECT_EQ(Last(backend), "POST /v1/matchmaking/process {}");
    std::vector<MatchmakingMatch> seen;
    // The callback fills `seen` by reference, and `seen` is compared right after Process returns,
    // so matches must be delivered during that call and not later.
    mm.SetMatchCallback([&](const MatchmakingMatch& m) { seen.push_back(m); });
    backend.Script("POST", "/v1/matchmaking/process", BackendAnswer::Json(200, processed));
    // The result is "formedCount" and not the number of callbacks: here it is 3, while "myMatches"
    // holds one match and the callback runs once.
    EXPECT_EQ(mm.Process(), 3u);
    EXPECT_EQ(seen, (std::vector<MatchmakingMatch>{{"x", "m", {"me", "b"}}}));
    backend.Script("POST", "/v1/matchmaking/process", BackendAnswer::Json(200, R"({"myMatches":[]})"));
    EXPECT_EQ(mm.Process(), 0u);  // "formedCount" missing
}

TEST(HttpMatchmakingServiceTest, AnswersOfOtherShapesGiveTheFailureValue) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(BackendConfig(backend));
    MatchmakingService& mm = *provider.Matchmaking();
    ASSERT_TRUE(provider.Identity()->SignIn("me", "Me"));
    std::vector<MatchmakingMatch> seen;
    // A callback has to be set for this test: without one "myMatches" is not read, and the bodies
    // below with a "formedCount" of 2 and a bad match would return 2 instead of 0.
    mm.SetMatchCallback([&](const MatchmakingMatch& m) { seen.push_back(m); });
    // A ticket id of the wrong type and an array in place of the object both give the empty id,
    // the same value as a refused call.
    for (const char* body : {R"({"ticketId":5})", R"(["t"])"}) {
        backend.Script("POST", "/v1/matchmaking/tickets", BackendAnswer::Json(200, body));
        EXPECT_EQ(mm.SubmitTicket("m", 2), "") << body;
    }
    // 4294967296 is 2^32, one more than 32 bits can hold, and is refused like -1. In the first
    // body the valid ticket "a" is lost because the number 1 follows it.
    for (const char* body : {R"({"tickets":[{"ticketId":"a"},1]})", R"({"tickets":[{"maxPlayers":-1}]})",
                             R"({"tickets":[{"maxPlayers":4294967296}]})", R"({"tickets":[{"submittedAt":1.5}]})",
                             R"({"tickets":{}})"}) {
        backend.Script("GET", "/v1/matchmaking/tickets", BackendAnswer::Json(200, body));
        EXPECT_TRUE(mm.Tickets().empty()) << body;
    }
    // In the third body the first match is valid and the second is a string, yet the result is 0
    // and "ok" must not be reported. The whole answer therefore has to be read before the first
    // callback runs; calling it while reading would leave one match in `seen`.
    for (const char* body : {R"({"formedCount":"2"})", R"({"formedCount":2,"myMatches":[{"playerUids":["a",3]}]})",
                             R"({"formedCount":2,"myMatches":[{"matchId":"ok"},"x"]})", R"({"formedCount":-1})", "[1]"}) {
        backend.Script("POST", "/v1/matchmaking/process", BackendAnswer::Json(200, body));
        EXPECT_EQ(mm.Process(), 0u) << body;
    }
    EXPECT_TRUE(seen.empty());  // a malformed answer reports no match at all
}

}  // namespace
}  // namespace kavo::online
