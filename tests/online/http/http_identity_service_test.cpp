// The HTTP identity service against the local test backend: sign-in and its
// answers, sign-out, the friends endpoints and malformed answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/private/http_online_provider_impl.h"
#include "tests/common/log_capture.h"
#include "tests/common/test_online_backend.h"
#include "tests/online/backend_config.h"

namespace kavo::online {
namespace {

using test::BackendAnswer;
using test::TestOnlineBackend;

// One provider goes through all the steps, and each step starts from the user the one before left
// behind. The refusals expect "srv-42" from the second sign-in, and the renewal at the end expects
// "carol" from the refusals, so the blocks cannot be reordered.
TEST(HttpIdentityServiceTest, SignInTakesTheServersAnswerAndAFailedOneKeepsTheEarlierUser) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(BackendConfig(backend));
    IdentityService& identity = *provider.Identity();
    EXPECT_FALSE(identity.IsSignedIn());
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"", "", false}));
    // An empty uid is refused before anything is sent, as the count of 0 shows.
    EXPECT_FALSE(identity.SignIn("", "Nobody"));
    EXPECT_EQ(backend.RequestCount(), 0u);

    ASSERT_TRUE(identity.SignIn("alice", "Alice"));
    EXPECT_TRUE(identity.IsSignedIn());
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"alice", "Alice", true}));

    // The server may rename the user; a missing display name keeps the one sent.
    backend.Script("POST", "/v1/auth/signin", BackendAnswer::Json(200, R"({"token":"t2","uid":"srv-42"})"));
    ASSERT_TRUE(identity.SignIn("bob", "Bob"));
    // The uid comes from the answer, so "bob" becomes "srv-42"; the answer has no display name, so
    // "Bob" stays as it was passed in.
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"srv-42", "Bob", true}));

    // Refused sign-ins keep the earlier token and user, silently when the
    // answer arrived and with one line when the request failed.
    const struct {
        const char* name;
        BackendAnswer answer;
        // True for the two answers whose status is not 200. The 201 counts as a failed request
        // although its body holds a usable token, while an unusable body under a 200 is refused
        // without a line.
        bool logged;
    } refusals[] = {
        {"empty token", BackendAnswer::Json(200, R"({"token":""})"), false},
        {"no token", BackendAnswer::Json(200, R"({"uid":"x"})"), false},
        {"token not a string", BackendAnswer::Json(200, R"({"token":7})"), false},
        {"uid not a string", BackendAnswer::Json(200, R"({"token":"t","uid":["x"]})"), false},
        {"display name null", BackendAnswer::Json(200, R"({"token":"t","displayName":null})"), false},
        {"array", BackendAnswer::Json(200, R"([{"token":"t"}])"), false},
        {"not JSON", BackendAnswer::Json(200, "token=t"), false},
        {"201", BackendAnswer::Json(201, R"({"token":"t"})"), true},
        {"403", BackendAnswer::Status(403), true},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        // Made anew in each round, so the line count below covers this one sign-in and not the
        // earlier cases.
        test::LogCapture log;
        backend.Script("POST", "/v1/auth/signin", r.answer);
        EXPECT_FALSE(identity.SignIn("carol", "Carol"));
        EXPECT_TRUE(identity.IsSignedIn());
        EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"srv-42", "Bob", true}));
        EXPECT_EQ(log.Lines().size(), r.logged ? 1u : 0u);
        provider.GetImpl().lastFailureLog = {};  // each case may log its own line
    }
    // The refused identity is the one a renewal now signs in with.
    backend.ClearRequests();
    // The 401 starts a renewal: the service signs in again with the stored identity and repeats
    // the request. The backend gives its own answer to both, as just one answer is scripted.
    backend.Script("GET", "/v1/identity/friends", BackendAnswer::Status(401));
    EXPECT_TRUE(identity.Friends().empty());
    const std::vector<test::RecordedRequest> requests = backend.Requests();
    // The refused GET, the sign-in and the repeated GET make three, so index 1 is the sign-in
    // whose body is checked next.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, R"({"displayName":"Carol","uid":"carol"})");
    // A refused sign-in leaves the current user alone but does replace the stored identity. The
    // user can therefore change later, from "srv-42" to "carol", inside a call such as Friends().
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"carol", "Carol", true}));
}

TEST(HttpIdentityServiceTest, SignOutSendsTheOldTokenOnlyWhenOneIsHeld) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(BackendConfig(backend));
    IdentityService& identity = *provider.Identity();
    identity.SignOut();
    EXPECT_EQ(backend.RequestCount(), 0u);
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"", "", false}));

    ASSERT_TRUE(identity.SignIn("alice", "Alice"));
    // The 401 would start a renewal on an ordinary request; here that would sign the user straight
    // back in.
    backend.Script("POST", "/v1/auth/signout", BackendAnswer::Status(401));  // ignored, not renewed
    identity.SignOut();
    // The local state is cleared whatever the backend answers, so a refused sign-out still leaves
    // nobody signed in.
    EXPECT_FALSE(identity.IsSignedIn());
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"", "", false}));
    const std::vector<test::RecordedRequest> requests = backend.Requests();
    // Just the sign-in and the sign-out; a renewal after the 401 would have added more.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/v1/auth/signout");
    // The request carries the token being given up, so it must be taken before the local state is
    // cleared.
    EXPECT_EQ(requests[1].Header("Authorization"), "Bearer token-1");
    // The stored identity went too: a 401 now renews nothing.
    backend.ClearRequests();
    // Goes through Send directly because Friends() sends nothing without a token and could not
    // show whether an identity is still stored. The path is given without the "/v1" that the
    // recorded targets have.
    EXPECT_EQ(provider.GetImpl().Send("GET", "/identity/friends", "", "", "").status, 401);
    // With an identity still stored, the 401 would lead to a sign-in and a second try, three
    // requests as in the test above.
    EXPECT_EQ(backend.RequestCount(), 1u);
}

TEST(HttpIdentityServiceTest, FriendsAreRelayedAndNeedAToken) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(BackendConfig(backend));
    IdentityService& identity = *provider.Identity();
    EXPECT_TRUE(identity.Friends().empty());
    EXPECT_FALSE(identity.AddFriend("bob", "Bob"));
    EXPECT_FALSE(identity.RemoveFriend("bob"));
    EXPECT_EQ(backend.RequestCount(), 0u);  // nothing without a token

    ASSERT_TRUE(identity.SignIn("alice", "Alice"));
    // An empty id is refused even with a token, and leaves no trace in the request list checked
    // below.
    EXPECT_FALSE(identity.AddFriend("", "Nobody"));
    EXPECT_TRUE(identity.AddFriend("bob", "Bob"));
    EXPECT_TRUE(identity.AddFriend("bob", "Bob"));  // the backend decides about duplicates
    EXPECT_TRUE(identity.AddFriend("a b/c", "Odd"));
    // "bob" was added twice and is listed once, which is the backend's doing, as both requests
    // were sent.
    EXPECT_EQ(identity.Friends(), (std::vector<OnlineUser>{{"bob", "Bob", true}, {"a b/c", "Odd", true}}));
    EXPECT_TRUE(identity.RemoveFriend("a b/c"));
    EXPECT_FALSE(identity.RemoveFriend("a b/c"));  // 404 now
    EXPECT_FALSE(identity.RemoveFriend(""));
    // Read from the backend's own state and not through the service, so it shows that the removal
    // really took effect there.
    EXPECT_EQ(backend.FriendsOf("alice"), (std::vector<std::pair<std::string, std::string>>{{"bob", "Bob"}}));
    const std::vector<std::string> targets = backend.RequestTargets();
    // The sign-in, three adds, one list and two removals. The sign-in is index 0, so the indexes
    // below start at the first add.
    ASSERT_EQ(targets.size(), 7u);  // the empty id is not sent
    EXPECT_EQ(targets[1], "POST /v1/identity/friends");
    EXPECT_EQ(targets[4], "GET /v1/identity/friends");
    EXPECT_EQ(targets[5], "DELETE /v1/identity/friends/a%20b%2Fc");
    EXPECT_EQ(targets[6], "DELETE /v1/identity/friends/a%20b%2Fc");
    EXPECT_EQ(backend.Requests()[1].body, R"({"displayName":"Bob","uid":"bob"})");
}

TEST(HttpIdentityServiceTest, MalformedFriendsAnswersGiveAnEmptyList) {
    TestOnlineBackend backend;
    HttpOnlineProvider provider(BackendConfig(backend));
    IdentityService& identity = *provider.Identity();
    ASSERT_TRUE(identity.SignIn("alice", "Alice"));
    // Missing fields become empty strings, while a field or element of the wrong type empties the
    // whole list, even when valid friends come before it. The last body breaks off after a
    // complete array and still gives nothing, because the text as a whole does not parse.
    const struct {
        const char* body;
        std::vector<OnlineUser> friends;
    } cases[] = {
        {R"({"friends":[{"uid":"b","displayName":"B"},{"uid":"b"},{}]})",
         {{"b", "B", true}, {"b", "", true}, {"", "", true}}},  // nothing skipped or merged
        {R"({})", {}},
        {R"({"friends":[]})", {}},
        {R"([{"uid":"b"}])", {}},
        {R"({"friends":{"uid":"b"}})", {}},
        {R"({"friends":[{"uid":"b"},7]})", {}},
        {R"({"friends":[{"uid":"b"},{"uid":7}]})", {}},
        {R"({"friends":[{"uid":"b","displayName":false}]})", {}},
        {R"({"friends":[{"uid":"b"}],)", {}},
    };
    // The first case returns three friends and the next expects none, so a list kept from an
    // earlier answer would show up here as a failure.
    for (const auto& c : cases) {
        backend.Script("GET", "/v1/identity/friends", BackendAnswer::Json(200, c.body));
        EXPECT_EQ(identity.Friends(), c.friends) << c.body;
    }
}

}  // namespace
}  // namespace kavo::online
