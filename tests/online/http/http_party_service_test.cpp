// The HTTP party service against the local test backend: paths, bodies and
// how answers (and malformed ones) are read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/services/party_service.h"
#include "tests/common/test_online_backend.h"
#include "tests/online/backend_provider.h"
#include "tests/online/one_request_cases.h"

namespace kavo::online {
namespace {

using test::BackendAnswer;

// Checks the party service from both ends: the exact request each call sends, and the value it
// makes of the answer. A test signs in, scripts an answer for a method and path, makes the call
// and compares. Without a sign-in the calls have to stop before the network. An answer of the
// wrong shape has to become the operation's own failure value, which is 0, false, no value or an
// empty list. The fixture's `party` refers into its own provider, so a copied fixture would still
// talk to the first one's service.
struct PartyFixture : BackendProvider {
    PartyService& party = *provider.Party();
};

TEST(HttpPartyServiceTest, WithoutATokenNothingIsSent) {
    PartyFixture f;
    EXPECT_EQ(f.party.Create(), 0u);
    EXPECT_FALSE(f.party.Current().has_value());
    EXPECT_FALSE(f.party.Leave());
    EXPECT_FALSE(f.party.Invite("b", "B"));
    EXPECT_TRUE(f.party.MyInvites().empty());
    EXPECT_FALSE(f.party.Accept(1));
    EXPECT_FALSE(f.party.SendMessage("hi"));
    EXPECT_TRUE(f.party.Messages(0).empty());
    // The failure values alone would also fit requests that were sent and refused; the count of 0
    // shows that the calls stopped locally.
    EXPECT_EQ(f.backend.RequestCount(), 0u);
}

TEST(HttpPartyServiceTest, EachOperationIsOneRequestWithItsBody) {
    PartyFixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("me", "Me"));

    // A case holds its name, the scripted answer, the call with its own expectations, and the
    // request as "METHOD path body". A request without a body therefore ends in a space. Body keys
    // are expected in sorted order, so inviteeDisplayName comes before inviteeUid although Invite
    // takes the uid first.
    const std::vector<OneRequestCase> cases = {
        {"create", BackendAnswer::Json(201, R"({"id":42})"), [&] { EXPECT_EQ(f.party.Create(), 42u); },
         "POST /v1/parties {}"},
        {"create without id", BackendAnswer::Json(200, "{}"), [&] { EXPECT_EQ(f.party.Create(), 0u); },
         "POST /v1/parties {}"},
        {"current",
         BackendAnswer::Json(200,
                             R"({"id":42,"createdAt":9,"members":[{"uid":"a","displayName":"A","isLeader":true},{}]})"),
         [&] {
             // The empty second member is kept with default fields: a missing field is tolerated,
             // while the shapes test below shows that a field of the wrong type is not.
             EXPECT_EQ(f.party.Current(), (Party{42, 9, {{"a", "A", true}, {"", "", false}}}));
         },
         "GET /v1/parties/current "},
        {"current with an empty 2xx body", BackendAnswer::Status(200), [&] { EXPECT_EQ(f.party.Current(), Party{}); },
         "GET /v1/parties/current "},
        {"current refused", BackendAnswer::Status(404), [&] { EXPECT_FALSE(f.party.Current().has_value()); },
         "GET /v1/parties/current "},
        {"leave", BackendAnswer::Status(204), [&] { EXPECT_TRUE(f.party.Leave()); }, "POST /v1/parties/leave {}"},
        {"invite", BackendAnswer::Json(200, "{}"), [&] { EXPECT_TRUE(f.party.Invite("b c", "Bé")); },
         R"(POST /v1/parties/invites {"inviteeDisplayName":"Bé","inviteeUid":"b c"})"},
        {"my invites in the server's order",
         BackendAnswer::Json(200, R"({"invites":[{"partyId":1,"sentAt":1},{"partyId":2,"inviterUid":"x",)"
                                  R"("inviterDisplayName":"X","inviteeUid":"me","sentAt":5}]})"),
         [&] {
             // The first invite is older (sentAt 1, then 5), so sorting newest first would break
             // this comparison. Its absent texts read as empty strings.
             EXPECT_EQ(f.party.MyInvites(), (std::vector<PartyInvite>{{1, "", "", "", 1}, {2, "x", "X", "me", 5}}));
         },
         "GET /v1/parties/invites "},
        {"accept party 42", BackendAnswer::Json(200, "{}"), [&] { EXPECT_TRUE(f.party.Accept(42)); },
         "POST /v1/parties/invites/42/accept {}"},
        {"accept refused", BackendAnswer::Status(409), [&] { EXPECT_FALSE(f.party.Accept(18446744073709551615ull)); },
         "POST /v1/parties/invites/18446744073709551615/accept {}"},
        {"send message", BackendAnswer::Json(200, "{}"), [&] { EXPECT_TRUE(f.party.SendMessage("")); },
         R"(POST /v1/parties/messages {"text":""})"},
        {"messages with limit 0",
         BackendAnswer::Json(
             200, R"({"messages":[{"partyId":3,"fromUid":"a","fromDisplayName":"A","text":"t","sentAt":2}]})"),
         [&] {
             // Limit 0 still goes into the query, and the listed message is returned: the client
             // does not cut the answer down to the limit itself.
             EXPECT_EQ(f.party.Messages(0), (std::vector<PartyMessage>{{3, "a", "A", "t", 2}}));
         },
         "GET /v1/parties/messages?limit=0 "},
        {"messages with limit 2, none listed", BackendAnswer::Json(200, "{}"),
         [&] { EXPECT_TRUE(f.party.Messages(2).empty()); }, "GET /v1/parties/messages?limit=2 "},
    };
    // The case lambdas capture the fixture by reference, so they have to run while `f` is alive.
    ExpectOneRequestEach(f.backend, cases);
    // Drops the requests of the cases above, so that the count below speaks for the next call
    // alone.
    f.backend.ClearRequests();
    // An empty invitee uid is refused before sending, even with a token.
    EXPECT_FALSE(f.party.Invite("", "Nobody"));
    EXPECT_EQ(f.backend.RequestCount(), 0u);
}

TEST(HttpPartyServiceTest, AnswersOfOtherShapesGiveTheFailureValue) {
    PartyFixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("me", "Me"));
    // An id has to be a number inside a root object. The last body is a number too large for a
    // double, which must end as 0 and not as an exception.
    for (const char* body : {R"({"id":"42"})", R"([{"id":42}])", R"({"id":-1.5e400})"}) {
        f.backend.Script("POST", "/v1/parties", BackendAnswer::Json(200, body));
        EXPECT_EQ(f.party.Create(), 0u) << body;
    }
    // One bad element spoils the whole party: the valid member "a" before the 2 is not returned as
    // a partial result.
    for (const char* body : {R"({"id":1,"members":[{"uid":"a"},2]})", R"({"id":1,"members":{"uid":"a"}})",
                             R"({"id":1,"members":[{"isLeader":"yes"}]})", R"([{"id":1}])", R"({"createdAt":"now"})"}) {
        f.backend.Script("GET", "/v1/parties/current", BackendAnswer::Json(200, body));
        EXPECT_FALSE(f.party.Current().has_value()) << body;
    }
    // As with the party, a valid first invite is dropped when a later element is not an object. An
    // id written as text counts as malformed, not as something to convert.
    for (const char* body : {R"({"invites":[{"partyId":1},"x"]})", R"({"invites":[{"partyId":"1"}]})",
                             R"({"invites":{"partyId":1}})", "[]"}) {
        f.backend.Script("GET", "/v1/parties/invites", BackendAnswer::Json(200, body));
        EXPECT_TRUE(f.party.MyInvites().empty()) << body;
    }
    for (const char* body : {R"({"messages":[{"text":5}]})", R"({"messages":7})", R"([{"text":"t"}])"}) {
        // The script names the path without a query, although the call below sends ?limit=0.
        f.backend.Script("GET", "/v1/parties/messages", BackendAnswer::Json(200, body));
        EXPECT_TRUE(f.party.Messages(0).empty()) << body;
    }
}

}  // namespace
}  // namespace kavo::online
