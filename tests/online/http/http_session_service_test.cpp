// The HTTP session service against the local test backend: paths, bodies and
// how answers (and malformed ones) are read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/services/session_service.h"
#include "tests/common/test_online_backend.h"
#include "tests/online/backend_provider.h"
#include "tests/online/one_request_cases.h"

namespace kavo::online {
namespace {

using test::BackendAnswer;

// Checks the session service against scripted answers: which request each call makes, how settings
// are written to the wire, and how sessions are read back. Tests that expect traffic sign in
// first, because without a token each call must fail locally. Reading is lenient about what is
// absent and strict about what has the wrong type, so `{}` is a default session while a numeric
// visibility rejects the whole answer. The create and update cases share one settings value, and
// the list and current cases share one expected session.
struct SessionFixture : BackendProvider {
    SessionService& sessions = *provider.Sessions();
};

TEST(HttpSessionServiceTest, WithoutATokenNothingIsSent) {
    SessionFixture f;
    // Default settings are acceptable in themselves, as a later case sends them, so the refusal
    // here comes from the missing token.
    EXPECT_EQ(f.sessions.Create(SessionSettings{}), 0u);
    EXPECT_FALSE(f.sessions.UpdateSettings(SessionSettings{}));
    EXPECT_FALSE(f.sessions.End());
    EXPECT_TRUE(f.sessions.List("").empty());
    EXPECT_FALSE(f.sessions.Join(1));
    EXPECT_FALSE(f.sessions.Leave());
    EXPECT_FALSE(f.sessions.Current().has_value());
    EXPECT_EQ(f.backend.RequestCount(), 0u);
}

TEST(HttpSessionServiceTest, EachOperationIsOneRequestWithItsBody) {
    SessionFixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("me", "Me"));

    SessionSettings settings;
    settings.gameMode = "dm";
    settings.mapName = "Hold";
    settings.maxPlayers = 8;
    settings.visibility = SessionVisibility::InviteOnly;
    // Given with "z" first on purpose: the expected body lists "a" before "z", so the order of
    // insertion must not reach the wire.
    settings.customSettings = {{"z", "last"}, {"a", "é"}};
    const std::string settingsJson = R"({"settings":{"customSettings":{"a":"é","z":"last"},"gameMode":"dm",)"
                                     R"("mapName":"Hold","maxPlayers":8,"visibility":"InviteOnly"}})";
    // Expected by both the list and the current case, whose answers describe the same session. The
    // createdAt of -3 shows that times are read as signed, and the second member comes from an
    // empty object.
    const OnlineSession listedOne{7, -3, {"dm", "M", 2, SessionVisibility::InviteOnly, {{"k", "v"}}},
                                  {{"h", "H", true}, {"", "", false}}};

    // The request text is "METHOD path body", so requests without a body end in a space. The
    // default case pins the values a caller gets without setting anything: 4 players and Public.
    // End succeeds on 204 but not on 202, so not every 2xx status counts as success there.
    const std::vector<OneRequestCase> cases = {
        {"create", BackendAnswer::Json(201, R"({"id":42})"), [&] { EXPECT_EQ(f.sessions.Create(settings), 42u); },
         "POST /v1/sessions " + settingsJson},
        {"create of a default", BackendAnswer::Json(200, "{}"),
         [&] { EXPECT_EQ(f.sessions.Create(SessionSettings{}), 0u); },
         R"(POST /v1/sessions {"settings":{"customSettings":{},"gameMode":"","mapName":"","maxPlayers":4,"visibility":"Public"}})"},
        {"update", BackendAnswer::Status(204), [&] { EXPECT_TRUE(f.sessions.UpdateSettings(settings)); },
         "PUT /v1/sessions/current " + settingsJson},
        {"update refused", BackendAnswer::Status(403), [&] { EXPECT_FALSE(f.sessions.UpdateSettings(settings)); },
         "PUT /v1/sessions/current " + settingsJson},
        {"end", BackendAnswer::Status(204), [&] { EXPECT_TRUE(f.sessions.End()); }, "DELETE /v1/sessions/current "},
        {"end answered 202", BackendAnswer::Status(202), [&] { EXPECT_FALSE(f.sessions.End()); },
         "DELETE /v1/sessions/current "},
        {"list all",
         BackendAnswer::Json(200, R"({"sessions":[{"id":7,"createdAt":-3,"settings":{"gameMode":"dm","mapName":"M",)"
                                  R"("maxPlayers":2,"visibility":"InviteOnly","customSettings":{"k":"v"}},)"
                                  R"("members":[{"uid":"h","displayName":"H","isHost":true},{}]},{}]})"),
         [&] {
             // The empty second object is listed as a default session and not skipped, so the
             // result has two entries.
             EXPECT_EQ(f.sessions.List(""), (std::vector<OnlineSession>{listedOne, OnlineSession{}}));
         },
         "GET /v1/sessions "},
        {"list of an encoded mode, file texts are not the wire's",
         BackendAnswer::Json(200, R"({"sessions":[{"id":1,"settings":{"visibility":"inviteOnly"}}]})"),
         [&] {
             // The mode is percent-encoded byte by byte: the space becomes %20, the slash %2F, the
             // two bytes of "é" %C3%A9 and the ampersand %26. Left as it is, the ampersand would
             // start a new query parameter.
             const std::vector<OnlineSession> listed = f.sessions.List("team dm/é&x");
             // Stops this lambda before listed[0] is touched on an empty list; it does not end the
             // surrounding test.
             ASSERT_EQ(listed.size(), 1u);
             // The wire text is "InviteOnly" with a capital I. An unknown text such as
             // "inviteOnly" falls back to Public instead of failing the session.
             EXPECT_EQ(listed[0].settings.visibility, SessionVisibility::Public);
         },
         "GET /v1/sessions?gameMode=team%20dm%2F%C3%A9%26x "},
        {"list without sessions", BackendAnswer::Json(200, "{}"), [&] { EXPECT_TRUE(f.sessions.List("x").empty()); },
         "GET /v1/sessions?gameMode=x "},
        {"join 42", BackendAnswer::Json(200, "{}"), [&] { EXPECT_TRUE(f.sessions.Join(42)); },
         "POST /v1/sessions/42/join {}"},
        {"join refused", BackendAnswer::Status(409), [&] { EXPECT_FALSE(f.sessions.Join(18446744073709551615ull)); },
         "POST /v1/sessions/18446744073709551615/join {}"},
        {"leave", BackendAnswer::Status(204), [&] { EXPECT_TRUE(f.sessions.Leave()); }, "POST /v1/sessions/leave {}"},
        {"current",
         BackendAnswer::Json(200, R"({"id":7,"createdAt":-3,"settings":{"gameMode":"dm","mapName":"M",)"
                                  R"("maxPlayers":2,"visibility":"InviteOnly","customSettings":{"k":"v"}},)"
                                  R"("members":[{"uid":"h","displayName":"H","isHost":true},{}]})"),
         [&] { EXPECT_EQ(f.sessions.Current(), listedOne); }, "GET /v1/sessions/current "},
        {"current with an empty 2xx body", BackendAnswer::Status(200),
         [&] { EXPECT_EQ(f.sessions.Current(), OnlineSession{}); }, "GET /v1/sessions/current "},
        {"current refused", BackendAnswer::Status(404), [&] { EXPECT_FALSE(f.sessions.Current().has_value()); },
         "GET /v1/sessions/current "},
    };
    // The extra check looks at each recorded request but only judges PUT, which here means the two
    // update cases.
    ExpectOneRequestEach(f.backend, cases, [](const test::RecordedRequest& request) {
        if (request.method == "PUT") {
            EXPECT_EQ(request.Header("Content-Type"), "application/json");
        }
    });
    f.backend.ClearRequests();
    SessionSettings empty;
    // Zero players is refused before sending, although the user is signed in; the other fields
    // keep their defaults.
    empty.maxPlayers = 0;
    EXPECT_EQ(f.sessions.Create(empty), 0u);
    EXPECT_EQ(f.backend.RequestCount(), 0u);
}

TEST(HttpSessionServiceTest, AnswersOfOtherShapesGiveTheFailureValue) {
    SessionFixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("me", "Me"));
    // A negative id is as malformed as an id in text: it must give 0 and not wrap round to a huge
    // unsigned number.
    for (const char* body : {R"({"id":"42"})", R"([{"id":42}])", R"({"id":-1})"}) {
        f.backend.Script("POST", "/v1/sessions", BackendAnswer::Json(200, body));
        EXPECT_EQ(f.sessions.Create(SessionSettings{}), 0u) << body;
    }
    // The wrong type at any depth rejects the session, down to a single custom setting that is a
    // number. 4294967296 is 2^32, one more than 32 unsigned bits hold; cut to 32 bits it would
    // read as 0 players.
    for (const char* body :
         {R"({"id":1,"members":[{"uid":"a"},2]})", R"({"id":1,"members":{"uid":"a"}})", R"({"id":1,"settings":[]})",
          R"({"id":1,"settings":{"customSettings":{"k":1}}})", R"({"id":1,"settings":{"customSettings":[]}})",
          R"({"id":1,"settings":{"maxPlayers":4294967296}})", R"({"id":1,"settings":{"visibility":1}})",
          R"({"createdAt":"now"})", R"([{"id":1}])"}) {
        f.backend.Script("GET", "/v1/sessions/current", BackendAnswer::Json(200, body));
        EXPECT_FALSE(f.sessions.Current().has_value()) << body;
    }
    // The valid session before "x" is lost with the rest: a list is returned whole or not at all.
    for (const char* body : {R"({"sessions":[{"id":1},"x"]})", R"({"sessions":{"id":1}})", "[]"}) {
        f.backend.Script("GET", "/v1/sessions", BackendAnswer::Json(200, body));
        // An empty mode adds no query to the path, as the "list all" case above shows.
        EXPECT_TRUE(f.sessions.List("").empty()) << body;
    }
}

}  // namespace
}  // namespace kavo::online
