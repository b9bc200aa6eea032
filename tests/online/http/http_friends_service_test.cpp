// The HTTP friends service against the local test backend: the requests it
// sends, the answers it reads, and what it makes of malformed ones.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/online/services/friends_service.h"
#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/identity_service.h"
#include "tests/common/test_online_backend.h"
#include "tests/online/backend_config.h"
#include "tests/online/one_request_cases.h"

namespace kavo::online {
namespace {

using test::BackendAnswer;
using test::TestOnlineBackend;

TEST(HttpFriendsServiceTest, WithoutATokenOnlyPresenceOfIsSent) {
    TestOnlineBackend backend;
    // Declared after the backend it is configured from, so it is also destroyed first, while the
    // backend still exists.
    HttpOnlineProvider provider(BackendConfig(backend));
    FriendsService& friends = *provider.Friends();
    EXPECT_FALSE(friends.SetPresence(PresenceState::Online));
    // Offline is both a real state and the failure value, so the result alone proves little; the
    // request count of 0 below shows that nobody was asked.
    EXPECT_EQ(friends.MyPresence(), PresenceState::Offline);
    EXPECT_FALSE(friends.AddRecentPlayer("p1", "P"));
    EXPECT_TRUE(friends.RecentPlayers(0).empty());
    EXPECT_FALSE(friends.ClearRecentPlayers());
    EXPECT_EQ(backend.RequestCount(), 0u);

    // The scripted path is a prefix, so it also matches the encoded uid that follows it. InGame
    // differs from the failure value, so a failed call could not pass the check below.
    backend.Script("GET", "/v1/presence/", BackendAnswer::Json(200, R"({"state":"InGame"})"), 2);
    EXPECT_EQ(friends.PresenceOf("a b/c"), PresenceState::InGame);
    const std::vector<test::RecordedRequest> requests = backend.Requests();
    // The size must be certain before requests[0] is read; a second entry would mean that one of
    // the refused calls above had gone out after all.
    ASSERT_EQ(requests.size(), 1u);
    // The space becomes %20 and the slash %2F, which keeps the whole uid in one path segment.
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /v1/presence/a%20b%2Fc");
    EXPECT_FALSE(requests[0].HasHeader("Authorization"));
}

TEST(HttpFriendsServiceTest, EachOperationIsOneRequestWithItsBody) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(BackendConfig(backend));
    FriendsService& friends = *provider.Friends();
    ASSERT_TRUE(provider.Identity()->SignIn("me", "Me"));

    // A case holds its label, the scripted answer, the call with its own check, and the expected
    // request as method, target and body separated by spaces; without a body the text therefore
    // ends in a space. A presence value outside the enum is not refused but sent as "Offline".
    // MyPresence asks for the signed-in uid, hence "/me", and reads both a missing state and a
    // failed request as Offline. Any new case needs an exact body, with its keys in the order
    // shown.
    const std::vector<OneRequestCase> cases = {
        {"set presence", BackendAnswer::Status(204), [&] { EXPECT_TRUE(friends.SetPresence(PresenceState::Busy)); },
         R"(POST /v1/presence {"state":"Busy"})"},
        {"set a value outside the states", BackendAnswer::Json(200, "{}"),
         [&] { EXPECT_TRUE(friends.SetPresence(static_cast<PresenceState>(7))); },
         R"(POST /v1/presence {"state":"Offline"})"},
        {"set refused", BackendAnswer::Status(500), [&] { EXPECT_FALSE(friends.SetPresence(PresenceState::Away)); },
         R"(POST /v1/presence {"state":"Away"})"},
        {"my presence", BackendAnswer::Json(200, R"({"state":"Away"})"),
         [&] { EXPECT_EQ(friends.MyPresence(), PresenceState::Away); }, "GET /v1/presence/me "},
        {"my presence without state", BackendAnswer::Json(200, "{}"),
         [&] { EXPECT_EQ(friends.MyPresence(), PresenceState::Offline); }, "GET /v1/presence/me "},
        {"my presence failed", BackendAnswer::Status(503),
         [&] { EXPECT_EQ(friends.MyPresence(), PresenceState::Offline); }, "GET /v1/presence/me "},
        {"add recent player", BackendAnswer::Json(201, "{}"),
         [&] { EXPECT_TRUE(friends.AddRecentPlayer("p 1", "Pé")); },
         R"(POST /v1/recent-players {"displayName":"Pé","uid":"p 1"})"},
        {"recent players, limit 0 sent as 0",
         BackendAnswer::Json(200, R"({"players":[{"uid":"b","displayName":"B","lastSeen":5},{"uid":""},{"uid":"b"}]})"),
         [&] {
             // The answer is relayed as it stands: the empty uid and the second "b" are kept, and
             // missing fields become "" and 0. Merging by uid would leave two entries instead of
             // three.
             EXPECT_EQ(friends.RecentPlayers(0),
                       (std::vector<RecentPlayer>{{"b", "B", 5}, {"", "", 0}, {"b", "", 0}}));
         },
         "GET /v1/recent-players?limit=0 "},
        {"recent players limit 3, none listed", BackendAnswer::Json(200, "{}"),
         [&] { EXPECT_TRUE(friends.RecentPlayers(3).empty()); }, "GET /v1/recent-players?limit=3 "},
        {"clear", BackendAnswer::Status(204), [&] { EXPECT_TRUE(friends.ClearRecentPlayers()); },
         "DELETE /v1/recent-players "},
        {"clear answered 202", BackendAnswer::Status(202), [&] { EXPECT_FALSE(friends.ClearRecentPlayers()); },
         "DELETE /v1/recent-players "},
    };
    // Searching with rfind from position 0 can match only at the very start, so a result of 0
    // means that the header begins with "Bearer ". The token after it is not compared.
    ExpectOneRequestEach(backend, cases, [](const test::RecordedRequest& request) {
        EXPECT_EQ(request.Header("Authorization").rfind("Bearer ", 0), 0u);
    });
}

TEST(HttpFriendsServiceTest, AnswersOfOtherShapesGiveTheFailureValue) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(BackendConfig(backend));
    FriendsService& friends = *provider.Friends();
    ASSERT_TRUE(provider.Identity()->SignIn("me", "Me"));
    // All four are valid JSON sent with status 200, so it is the shape that fails: a number or
    // null as the state, an array around it, and a bare value. Both presence calls are run through
    // the same bodies because they use different paths.
    for (const char* body : {R"({"state":4})", R"(["InGame"])", R"({"state":null})", "true"}) {
        backend.Script("GET", "/v1/presence/me", BackendAnswer::Json(200, body));
        // The streamed body names the failing case, as the loop runs the same check for several
        // answers.
        EXPECT_EQ(friends.MyPresence(), PresenceState::Offline) << body;
        backend.Script("GET", "/v1/presence/x", BackendAnswer::Json(200, body));
        EXPECT_EQ(friends.PresenceOf("x"), PresenceState::Offline) << body;
    }
    // A list is taken whole or not at all: in the first body the valid player "a" is dropped
    // because the number 3 follows it. The other bodies have a wrong field type, something other
    // than an array under "players", or an array at the top.
    for (const char* body : {R"({"players":[{"uid":"a"},3]})", R"({"players":[{"uid":7}]})",
                             R"({"players":[{"uid":"a","lastSeen":"yesterday"}]})", R"({"players":{"uid":"a"}})",
                             R"({"players":"a"})", R"([{"uid":"a"}])"}) {
        // Scripted without the query; the request itself goes out with "?limit=0" after this path.
        backend.Script("GET", "/v1/recent-players", BackendAnswer::Json(200, body));
        EXPECT_TRUE(friends.RecentPlayers(0).empty()) << body;
    }
}

}  // namespace
}  // namespace kavo::online
