// The `online` console command's replies over a local provider.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/app/online/online_command.h"
#include "engine/online/services/achievements_service.h"
#include "engine/online/http/http_online_provider.h"
#include "engine/online/local_stub/local_stub_matchmaking_service.h"
#include "engine/online/local_stub/local_stub_online_provider.h"
#include "engine/online/local_stub/local_stub_voice_service.h"
#include "engine/online/online_provider.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_online_backend.h"

namespace kavo::app {
namespace {

// Calls RunOnlineCommand directly and compares its whole reply text. Three kinds of provider stand
// behind the calls: a local stub on a temporary directory, an HTTP provider that talks to a
// scripted backend, and a small provider whose services are mostly null. The stub keeps identity
// and progress from one call to the next, so its steps hold in the written order only. The HTTP
// calls depend on the answer scripted just before them, and the null-service calls change nothing.
TEST(OnlineCommandTest, RepliesFollowTheSubCommandAndTheProvidersState) {
    // A null provider decides the reply before the arguments do: the bare command and a real
    // sub-command get the same text.
    EXPECT_EQ(RunOnlineCommand(nullptr, {}), "no online provider registered");
    EXPECT_EQ(RunOnlineCommand(nullptr, {"signin"}), "no online provider registered");

    // Declared before the provider, so the directory is still there when the provider is
    // destroyed.
    test::TempDir dir;
    online::LocalStubOnlineProvider provider(dir.Str());
    // The last field is the target that unlocks: ach.unlock later lists first_boot at progress=1,
    // and explorer unlocks at 1000. This one is defined first, yet ach.list is expected to show
    // explorer before it.
    provider.Achievements()->Define({"first_boot", "First Boot", "Launch the engine for the first time.", 1});
    provider.Achievements()->Define({"explorer", "World Explorer", "Travel 1000 metres across the world.", 1000});
    const std::string services = "services: leaderboards cloud friends party matchmaking sessions voice";
    // The total of 2 comes from the definitions, so the achievements line appears while nobody is
    // signed in.
    const std::string signedOut = "provider: LocalStub (available)\nidentity: signed out\nachievements: 0/2 unlocked\n" + services;
    const std::string signedIn =
        "provider: LocalStub (available)\nidentity: signed in as Alice (alice)\nachievements: 0/2 unlocked\n" + services;
    const std::string oneUnlocked =
        "provider: LocalStub (available)\nidentity: signed in as Alice (alice)\nachievements: 1/2 unlocked\n" + services;
    // One running story, not independent cases: a step inserted or moved changes the replies after
    // it. A second sign-in replaces Developer with Alice without a sign-out, and the failed
    // sign-in with an empty id leaves Alice in place. The refused counts after 12 leave it stored,
    // as the next ach.list shows. 5000 is stored as the target 1000 and unlocks explorer; 0005
    // then lowers the progress to 5, but the unlock stays.
    const struct {
        std::vector<std::string> args;
        std::string reply;
    } steps[] = {
        {{}, signedOut},
        {{"status"}, signedOut},
        {{"bogus"}, signedOut},
        {{"SIGNIN"}, signedOut},  // case-sensitive: an unknown word is the status
        {{"ach.unlock", "first_boot"}, "unlock failed: not signed in"},
        {{"ach.progress", "explorer", "3"}, "set-progress failed: not signed in"},
        {{"ach.list"}, "achievements:\n  explorer: progress=0\n  first_boot: progress=0\n"},
        {{"signin"}, "signed in as Developer (dev_user)"},
        {{"signin", "alice", "Alice"}, "signed in as Alice (alice)"},
        {{"status"}, signedIn},
        {{"signin", ""}, "sign-in failed"},
        {{"status"}, signedIn},
        {{"ach.unlock"}, "usage: online ach.unlock <id>"},
        {{"ach.progress", "explorer"}, "usage: online ach.progress <id> <n>"},
        {{"ach.unlock", "ghost"}, "unlock failed: no achievement 'ghost' is defined"},
        {{"ach.progress", "explorer", "12"}, "progress explorer = 12"},
        // A count that is no whole 32-bit number changes nothing.
        {{"ach.progress", "explorer", "lots"}, "invalid progress 'lots': a whole number from 0 to 4294967295"},
        {{"ach.progress", "explorer", "12abc"}, "invalid progress '12abc': a whole number from 0 to 4294967295"},
        {{"ach.progress", "explorer", "-1"}, "invalid progress '-1': a whole number from 0 to 4294967295"},
        {{"ach.progress", "explorer", "+12"}, "progress explorer = 12"},  // the console's one sign rule
        {{"ach.progress", "explorer", ""}, "invalid progress '': a whole number from 0 to 4294967295"},
        {{"ach.progress", "explorer", "4294967296"},
         "invalid progress '4294967296': a whole number from 0 to 4294967295"},
        {{"ach.progress", "explorer", "99999999999999999999999"},
         "invalid progress '99999999999999999999999': a whole number from 0 to 4294967295"},
        {{"ach.list"}, "achievements:\n  explorer: progress=12\n  first_boot: progress=0\n"},
        // The reply names what is stored: the target, not the count typed.
        {{"ach.progress", "explorer", "5000"}, "progress explorer = 1000 (unlocked)"},
        {{"ach.list"}, "achievements:\n  explorer: progress=1000 [UNLOCKED]\n  first_boot: progress=0\n"},
        {{"status"}, oneUnlocked},
        {{"ach.progress", "explorer", "4294967295"}, "progress explorer = 1000 (unlocked)"},
        {{"ach.progress", "explorer", "0005"}, "progress explorer = 5 (unlocked)"},
        {{"ach.unlock", "first_boot"}, "unlocked first_boot"},
        {{"ach.list"}, "achievements:\n  explorer: progress=5 [UNLOCKED]\n  first_boot: progress=1 [UNLOCKED]\n"},
        {{"signout"}, "signed out"},
        {{}, signedOut},
    };
    // The expectation in this loop does not stop the test, so one wrong reply may bring further
    // mismatches in later steps; look at the first one.
    for (const auto& step : steps) {
        // The trace shows at most two words, so steps such as "ach.progress explorer" share a
        // label and are told apart by the expected reply. The empty case is tested first because
        // args[0] does not exist there.
        SCOPED_TRACE(step.args.empty() ? "(none)" : step.args[0] + (step.args.size() > 1 ? " " + step.args[1] : ""));
        EXPECT_EQ(RunOnlineCommand(&provider, step.args), step.reply);
    }
}

TEST(OnlineCommandTest, SignInNamesTheIdentityTheProviderHolds) {
    // Outlives the provider declared below, which is destroyed first and holds this backend's
    // address.
    test::TestOnlineBackend backend;
    ASSERT_TRUE(backend.Ok());
    online::HttpOnlineConfig config;
    config.url = backend.Url();
    online::HttpOnlineProvider provider(std::move(config));
    // The backend signs in another identity than the one asked for.
    backend.Script("POST", "/v1/auth/signin",
                   test::BackendAnswer::Json(200, R"({"token":"t","uid":"other","displayName":"Someone Else"})"));
    // qa and QA were sent, but the reply shows the uid and displayName of the backend's answer.
    EXPECT_EQ(RunOnlineCommand(&provider, {"signin", "qa", "QA"}), "signed in as Someone Else (other)");
    // Without names in the answer, the ones sent stand.
    backend.Script("POST", "/v1/auth/signin", test::BackendAnswer::Json(200, R"({"token":"t2"})"));
    // The fallback is the identity of this request, not the one left from the sign-in before: the
    // reply says qa, not other.
    EXPECT_EQ(RunOnlineCommand(&provider, {"signin", "qa", "QA"}), "signed in as QA (qa)");
}

// A provider that offers only some services, as the interface allows: the
// command must test every pointer and name only what is offered.
class PartialProvider final : public online::OnlineProvider {
public:
    // The two flags are fixed at construction, so a row of the test's table needs a provider of
    // its own.
    PartialProvider(bool matchmaking, bool voice) : m_offerMatchmaking(matchmaking), m_offerVoice(voice) {}
    std::string Name() const override { return "Partial"; }
    // False gives "(unavailable)" in the status; the services line is still written.
    bool IsAvailable() override { return false; }
    // Null here makes signin and signout answer "no identity service" and takes the identity line
    // out of the status.
    online::IdentityService* Identity() override { return nullptr; }
    online::AchievementsService* Achievements() override { return nullptr; }
    online::LeaderboardsService* Leaderboards() override { return nullptr; }
    online::CloudSaveService* CloudSave() override { return nullptr; }
    online::FriendsService* Friends() override { return nullptr; }
    online::PartyService* Party() override { return nullptr; }
    // Points into this object, so the pointer must not be used after the provider is gone.
    online::MatchmakingService* Matchmaking() override { return m_offerMatchmaking ? &m_matchmaking : nullptr; }
    online::SessionService* Sessions() override { return nullptr; }
    online::VoiceService* Voice() override { return m_offerVoice ? &m_voice : nullptr; }

private:
    bool m_offerMatchmaking;
    bool m_offerVoice;
    // Both stubs exist whatever the flags say; a flag decides only whether the pointer is handed
    // out.
    online::LocalStubMatchmakingService m_matchmaking{nullptr};
    online::LocalStubVoiceService m_voice;
};

TEST(OnlineCommandTest, MissingServicesGetTheirRepliesAndAreLeftOutOfTheStatus) {
    const struct {
        bool matchmaking;
        bool voice;
        // The trailing space matters: matchmaking brings its own space and voice, the last name,
        // has none. With neither, the line ends right after "services: ".
        std::string status;
    } providers[] = {
        {true, true, "provider: Partial (unavailable)\nservices: matchmaking voice"},
        {true, false, "provider: Partial (unavailable)\nservices: matchmaking "},
        {false, true, "provider: Partial (unavailable)\nservices: voice"},
        {false, false, "provider: Partial (unavailable)\nservices: "},
    };
    for (const auto& p : providers) {
        SCOPED_TRACE(p.status);
        PartialProvider provider(p.matchmaking, p.voice);
        // Built inside the loop because its first two rows take their reply from the current
        // provider's status.
        const struct {
            std::vector<std::string> args;
            std::string reply;
        } steps[] = {
            {{}, p.status},
            {{"status"}, p.status},
            {{"signin"}, "no identity service"},
            {{"signin", "alice", "Alice"}, "no identity service"},
            {{"signout"}, "no identity service"},
            {{"ach.unlock"}, "no achievements service"},  // the missing service before the usage line
            {{"ach.unlock", "first_boot"}, "no achievements service"},
            {{"ach.progress", "explorer", "3"}, "no achievements service"},
            {{"ach.list"}, "no achievements service"},
        };
        for (const auto& step : steps) {
            EXPECT_EQ(RunOnlineCommand(&provider, step.args), step.reply) << (step.args.empty() ? "(none)" : step.args[0]);
        }
    }
}

}  // namespace
}  // namespace kavo::app
