// The `online` console command's replies over a local provider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/online_command.h"
#include "engine/online/achievements_service.h"
#include "engine/online/local_stub_matchmaking_service.h"
#include "engine/online/local_stub_online_provider.h"
#include "engine/online/local_stub_voice_service.h"
#include "engine/online/online_provider.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

// Runs the command in process and compares complete replies, line breaks and trailing spaces
// included. The first test takes a local stub provider through a sequence of sign-ins, unlocks and
// progress changes, where a reply may rest on what earlier steps stored. The second needs no
// history: it builds a provider for each combination of two optional services, leaves the other
// services null, and expects the same fixed refusals from all of them.
TEST(OnlineCommandTest, RepliesFollowTheSubCommandAndTheProvidersState) {
    // With no provider there is nothing to ask, so the sub-command makes no difference to the
    // reply.
    EXPECT_EQ(RunOnlineCommand(nullptr, {}), "no online provider registered");
    EXPECT_EQ(RunOnlineCommand(nullptr, {"signin"}), "no online provider registered");

    // Must live longer than the provider, which is given this directory's path; locals are
    // destroyed in reverse order.
    test::TempDir dir;
    online::LocalStubOnlineProvider provider(dir.Str());
    provider.Achievements()->Define({"first_boot", "First Boot", "Launch the engine for the first time.", 1});
    // The target of 1000 is also the cap on stored progress: the step that sends -1 is listed
    // afterwards as 1000.
    provider.Achievements()->Define({"explorer", "World Explorer", "Travel 1000 metres across the world.", 1000});
    const std::string services = "services: leaderboards cloud friends party matchmaking sessions voice";
    const std::string signedOut = "provider: LocalStub (available)\nidentity: signed out\nachievements: 0/2 unlocked\n" + services;
    const std::string signedIn =
        "provider: LocalStub (available)\nidentity: signed in as Alice (alice)\nachievements: 0/2 unlocked\n" + services;
    // Differs from signedIn in the count alone. It is expected while explorer is unlocked and
    // first_boot is not, hence 1/2.
    const std::string oneUnlocked =
        "provider: LocalStub (available)\nidentity: signed in as Alice (alice)\nachievements: 1/2 unlocked\n" + services;
    // Order matters, since the steps share one provider. The progress reply repeats the word
    // typed, while ach.list shows the number stored: 12abc is echoed whole and listed as 12. That
    // is why an ach.list follows several of the changes. "unlock failed (signed in?)" is expected
    // both while signed out and, with Alice signed in, for the undefined id ghost. Once explorer
    // is unlocked, setting it to 5 lowers the number and keeps the unlock.
    const struct {
        // The words after "online"; an empty list is the bare command, which replies with the
        // status.
        std::vector<std::string> args;
        std::string reply;
    } steps[] = {
        {{}, signedOut},
        {{"status"}, signedOut},
        {{"bogus"}, signedOut},
        {{"SIGNIN"}, signedOut},  // case-sensitive: an unknown word is the status
        {{"ach.unlock", "first_boot"}, "unlock failed (signed in?)"},
        {{"ach.progress", "explorer", "3"}, "set-progress failed (signed in?)"},
        {{"ach.list"}, "achievements:\n  explorer: progress=0\n  first_boot: progress=0\n"},
        {{"signin"}, "signed in as Developer (dev_user)"},
        {{"signin", "alice", "Alice"}, "signed in as Alice (alice)"},
        {{"status"}, signedIn},
        {{"signin", ""}, "sign-in failed"},
        {{"status"}, signedIn},
        {{"ach.unlock"}, "usage: online ach.unlock <id>"},
        {{"ach.progress", "explorer"}, "usage: online ach.progress <id> <n>"},
        {{"ach.unlock", "ghost"}, "unlock failed (signed in?)"},
        {{"ach.progress", "explorer", "lots"}, "progress explorer = lots"},  // not a number: 0
        {{"ach.list"}, "achievements:\n  explorer: progress=0\n  first_boot: progress=0\n"},
        {{"ach.progress", "explorer", "12abc"}, "progress explorer = 12abc"},
        {{"ach.list"}, "achievements:\n  explorer: progress=12\n  first_boot: progress=0\n"},
        {{"ach.progress", "explorer", "-1"}, "progress explorer = -1 (unlocked)"},  // wraps to 4294967295
        {{"ach.list"}, "achievements:\n  explorer: progress=1000 [UNLOCKED]\n  first_boot: progress=0\n"},
        {{"status"}, oneUnlocked},
        {{"ach.progress", "explorer", "99999999999999999999999"}, "progress explorer = 99999999999999999999999 (unlocked)"},
        {{"ach.progress", "explorer", "5"}, "progress explorer = 5 (unlocked)"},
        {{"ach.unlock", "first_boot"}, "unlocked first_boot"},
        {{"ach.list"}, "achievements:\n  explorer: progress=5 [UNLOCKED]\n  first_boot: progress=1 [UNLOCKED]\n"},
        {{"signout"}, "signed out"},
        {{}, signedOut},
    };
    // All steps run even after a mismatch, so a later failure can be the result of an earlier one.
    for (const auto& step : steps) {
        // Names the step by its first two words at most, and guards the empty list before reading
        // args[0].
        SCOPED_TRACE(step.args.empty() ? "(none)" : step.args[0] + (step.args.size() > 1 ? " " + step.args[1] : ""));
        EXPECT_EQ(RunOnlineCommand(&provider, step.args), step.reply);
    }
}

// A provider that offers only some services, as the interface allows: the
// command must test every pointer and name only what is offered.
class PartialProvider final : public online::OnlineProvider {
public:
    // Covers the two services that can be switched on; the remaining getters return null whatever
    // is passed.
    PartialProvider(bool matchmaking, bool voice) : m_offerMatchmaking(matchmaking), m_offerVoice(voice) {}
    std::string Name() const override { return "Partial"; }
    bool IsAvailable() override { return false; }
    online::IdentityService* Identity() override { return nullptr; }
    // Null must be noticed before the arguments are checked: ach.unlock without an id is answered
    // with the missing service, not with its usage line.
    online::AchievementsService* Achievements() override { return nullptr; }
    online::LeaderboardsService* Leaderboards() override { return nullptr; }
    online::CloudSaveService* CloudSave() override { return nullptr; }
    online::FriendsService* Friends() override { return nullptr; }
    online::PartyService* Party() override { return nullptr; }
    // The provider keeps ownership, and repeated calls return the same object.
    online::MatchmakingService* Matchmaking() override { return m_offerMatchmaking ? &m_matchmaking : nullptr; }
    online::SessionService* Sessions() override { return nullptr; }
    online::VoiceService* Voice() override { return m_offerVoice ? &m_voice : nullptr; }

private:
    bool m_offerMatchmaking;
    bool m_offerVoice;
    // Constructed even when not offered; the tests see it only as a name in the status.
    online::LocalStubMatchmakingService m_matchmaking{nullptr};
    online::LocalStubVoiceService m_voice;
};

TEST(OnlineCommandTest, MissingServicesGetTheirRepliesAndAreLeftOutOfTheStatus) {
    const struct {
        bool matchmaking;
        bool voice;
        // Expected to the last character: "matchmaking " keeps its space when voice is absent, so
        // trimming the literal would break the comparison.
        std::string status;
    } providers[] = {
        {true, true, "provider: Partial (unavailable)\nservices: matchmaking voice"},
        {true, false, "provider: Partial (unavailable)\nservices: matchmaking "},
        {false, true, "provider: Partial (unavailable)\nservices: voice"},
        {false, false, "provider: Partial (unavailable)\nservices: "},
    };
    for (const auto& p : providers) {
        SCOPED_TRACE(p.status);
        // A fresh provider for each row, as the flags cannot be changed later.
        PartialProvider provider(p.matchmaking, p.voice);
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
            // The message adds the first word of the failing step; the trace set above tells which
            // provider it ran on.
            EXPECT_EQ(RunOnlineCommand(&provider, step.args), step.reply) << (step.args.empty() ? "(none)" : step.args[0]);
        }
    }
}

}  // namespace
}  // namespace kavo::app
