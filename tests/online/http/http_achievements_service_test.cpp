// The HTTP achievements service against the local test backend: what it
// sends, when it sends nothing, and malformed state answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/online/services/achievements_service.h"
#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/identity_service.h"
#include "tests/common/test_online_backend.h"
#include "tests/online/backend_provider.h"
#include "tests/online/sent_requests.h"

namespace kavo::online {
namespace {

using test::BackendAnswer;

// Runs the achievements service over real HTTP requests to a local backend and checks both the
// answers and the requests that produced them. The base builds the backend and the provider first,
// so the service reference can be bound before the constructor body defines three achievements.
// Tests that need a token sign in first, then clear the request log or script answers for the
// state route. Definitions stay on the client and decide which ids may be changed and listed,
// while progress comes from the backend.
struct Fixture : BackendProvider {
    AchievementsService& achievements = *provider.Achievements();
    Fixture() {
        achievements.Define({"first_boot", "First Boot", "Launch the engine for the first time.", 1});
        achievements.Define({"demolitionist", "Demolitionist", "Detonate a destructible object.", 1});
        achievements.Define({"explorer", "World Explorer", "Travel 1000 metres across the world.", 1000});
    }
    // Lists the logged requests as method, path and JSON body, in the order sent, so a test can
    // compare whole exchanges.
    std::vector<std::string> Sent() const { return SentRequests(backend, TokenMark::Off); }
};

// What States() gives when no progress is known: one zero entry for each definition, sorted by id
// and not in the order of the Define calls.
const std::vector<AchievementState> kZeroStates = {
    {"demolitionist", 0, false, 0}, {"explorer", 0, false, 0}, {"first_boot", 0, false, 0}};

// No test step signs in here, so changes fail and queries fall back to zero values, all without a
// request.
TEST(HttpAchievementsServiceTest, WithoutATokenNothingIsSentAndStatesAreTheDefinitions) {
    Fixture f;
    EXPECT_FALSE(f.achievements.Unlock("first_boot"));
    EXPECT_FALSE(f.achievements.SetProgress("explorer", 3));
    EXPECT_FALSE(f.achievements.IsUnlocked("first_boot"));
    EXPECT_EQ(f.achievements.Progress("explorer"), 0u);
    EXPECT_EQ(f.achievements.States(), kZeroStates);
    EXPECT_EQ(f.backend.RequestCount(), 0u);
}

TEST(HttpAchievementsServiceTest, ChangesCarryTheIdAndTargetAndEveryQueryIsOneGet) {
    Fixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("alice", "Alice"));
    // Drops the sign-in from the log, so that the list compared below holds achievement requests
    // only.
    f.backend.ClearRequests();
    EXPECT_FALSE(f.achievements.Unlock("ghost"));  // undefined: nothing sent
    EXPECT_TRUE(f.achievements.Unlock("first_boot"));
    EXPECT_TRUE(f.achievements.SetProgress("explorer", 5000));  // sent unchanged: the backend clamps
    // Nothing unlocked "explorer" directly: 5000 was clamped to its target of 1000, and reaching
    // the target unlocks it.
    EXPECT_TRUE(f.achievements.IsUnlocked("explorer"));
    EXPECT_EQ(f.achievements.Progress("explorer"), 1000u);
    const std::vector<AchievementState> states = f.achievements.States();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0], (AchievementState{"demolitionist", 0, false, 0}));
    // The last field is the backend's unlock stamp. It follows the order of the unlocks,
    // first_boot with 1001 and then explorer with 1002, while the list itself is sorted by id.
    EXPECT_EQ(states[1], (AchievementState{"explorer", 1000, true, 1002}));
    EXPECT_EQ(states[2], (AchievementState{"first_boot", 1, true, 1001}));
    // The three GETs come from IsUnlocked, Progress and States, in that order: a query is not
    // served from an earlier answer. The target travels with the change as maxProgress, taken from
    // the local definition.
    EXPECT_EQ(f.Sent(), (std::vector<std::string>{
                            R"(POST /v1/achievements/unlock {"id":"first_boot","maxProgress":1})",
                            R"(POST /v1/achievements/progress {"id":"explorer","maxProgress":1000,"progress":5000})",
                            "GET /v1/achievements/state", "GET /v1/achievements/state", "GET /v1/achievements/state"}));
    // A failed change is false.
    f.backend.Script("POST", "/v1/achievements/unlock", BackendAnswer::Status(500));
    // This id is defined, so unlike "ghost" above, the false comes from the backend's answer.
    EXPECT_FALSE(f.achievements.Unlock("demolitionist"));
}

TEST(HttpAchievementsServiceTest, StatesOfUndefinedIdsAreReportedByQueriesButNotListed) {
    Fixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("alice", "Alice"));
    // The answer names an undefined id, lists "explorer" twice and leaves out fields. The later
    // duplicate wins, giving progress 2, and a missing unlocked or unlockedAt reads as false or 0.
    // The count of -1 keeps the answer in place for all three queries below.
    f.backend.Script(
        "GET", "/v1/achievements/state",
        BackendAnswer::Json(200, R"({"states":[{"id":"ghost","progress":9,"unlocked":true,"unlockedAt":5},)"
                                 R"({"id":"explorer","progress":1},{"id":"explorer","progress":2}]})"),
        -1);
    EXPECT_TRUE(f.achievements.IsUnlocked("ghost"));
    EXPECT_EQ(f.achievements.Progress("ghost"), 9u);
    EXPECT_EQ(f.achievements.States(),
              (std::vector<AchievementState>{
                  {"demolitionist", 0, false, 0}, {"explorer", 2, false, 0}, {"first_boot", 0, false, 0}}));
}

TEST(HttpAchievementsServiceTest, MalformedOrFailedStateAnswersGiveNoStates) {
    Fixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("alice", "Alice"));
    // One bad entry spoils the whole answer: in the third body a valid "explorer" with progress 3
    // stands before the 7, yet the result is 0. Numbers must be whole and fit 32 unsigned bits, so
    // 4294967296, one past the maximum, is refused and not wrapped to 0. The 1e400 is beyond a
    // double, and the 5000 nested arrays try the parser's depth. The statuses include redirects
    // and an empty success.
    const BackendAnswer answers[] = {
        BackendAnswer::Json(200, R"([{"id":"explorer","progress":3}])"),
        BackendAnswer::Json(200, R"({"states":{"id":"explorer","progress":3}})"),
        BackendAnswer::Json(200, R"({"states":[{"id":"explorer","progress":3},7]})"),
        BackendAnswer::Json(200, R"({"states":[{"id":"explorer","progress":"3"}]})"),
        BackendAnswer::Json(200, R"({"states":[{"id":"explorer","progress":-3}]})"),
        BackendAnswer::Json(200, R"({"states":[{"id":"explorer","progress":4294967296}]})"),
        BackendAnswer::Json(200, R"({"states":[{"id":"explorer","progress":3.5}]})"),
        BackendAnswer::Json(200, R"({"states":[{"id":"explorer","unlocked":"yes"}]})"),
        BackendAnswer::Json(200, R"({"states":[{"id":3}]})"),
        BackendAnswer::Json(200, R"({"states":[{"id":"explorer","progress":3}],)"),
        BackendAnswer::Json(200, R"({"states":[{"id":"explorer","progress":1e400}]})"),
        BackendAnswer::Json(200, R"({"states":[{"id":"explorer","progress":18446744073709551616}]})"),
        BackendAnswer::Json(200, "{}"),
        BackendAnswer::Json(200, std::string(5000, '[') + std::string(5000, ']')),
        BackendAnswer::Status(500),
        BackendAnswer::Status(418),
        BackendAnswer::Status(304),
        BackendAnswer::Status(204),
        BackendAnswer::Status(302),
    };
    for (const BackendAnswer& answer : answers) {
        // Names the failing case in the test output, cut to 80 characters because the nested body
        // is 10000 long.
        SCOPED_TRACE(answer.body.substr(0, 80) + " " + std::to_string(answer.status));
        // Two uses, one for Progress and one for States. Asking for the failure text must not send
        // a request, or it would use up the second.
        f.backend.Script("GET", "/v1/achievements/state", answer, 2);
        EXPECT_EQ(f.achievements.Progress("explorer"), 0u);
        // Its zero is no progress: the failure says why.
        const std::string cause = f.achievements.Failure();
        // A match at position 0 makes this a prefix check, as the rest of the text differs between
        // the malformed bodies.
        EXPECT_EQ(cause.rfind("GET /v1/achievements/state failed: ", 0), 0u) << cause;
        // For other statuses the full text is fixed. 204 counts as a success without a usable
        // body, so it is reported as malformed, while 302 and 304 are plain HTTP failures.
        if (answer.status != 200) {
            EXPECT_EQ(cause, "GET /v1/achievements/state failed: " + (answer.status == 204
                                                                          ? std::string("malformed answer (HTTP 204)")
                                                                          : "HTTP " + std::to_string(answer.status)));
        }
        EXPECT_EQ(f.achievements.States(), kZeroStates);
        EXPECT_FALSE(f.achievements.Failure().empty());
    }
    // A good answer clears the cause.
    f.backend.Script("GET", "/v1/achievements/state",
                     BackendAnswer::Json(200, R"({"states":[{"id":"explorer","progress":3}]})"));
    // The same entry that was refused beside a bad one above is accepted on its own.
    EXPECT_EQ(f.achievements.Progress("explorer"), 3u);
    EXPECT_EQ(f.achievements.Failure(), "");
}

TEST(HttpAchievementsServiceTest, An401IsRenewedOnceAndTheRepeatAnswers) {
    Fixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("alice", "Alice"));
    ASSERT_TRUE(f.achievements.Unlock("demolitionist"));
    f.backend.ClearRequests();
    // Only the first GET is refused. The repeat after the new sign-in reaches the backend's own
    // state, which still holds the unlock made above.
    f.backend.Script("GET", "/v1/achievements/state", BackendAnswer::Status(401));
    EXPECT_TRUE(f.achievements.IsUnlocked("demolitionist"));
    // The renewal signs in again with the uid and display name of the first sign-in, and the
    // caller sees just the final answer.
    EXPECT_EQ(f.Sent(), (std::vector<std::string>{"GET /v1/achievements/state",
                                                  R"(POST /v1/auth/signin {"displayName":"Alice","uid":"alice"})",
                                                  "GET /v1/achievements/state"}));
}

}  // namespace
}  // namespace kavo::online
