// The `online` console command's replies over a local provider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/online_command.h"
#include "engine/online/achievements_service.h"
#include "engine/online/local_stub_online_provider.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

TEST(OnlineCommandTest, RepliesFollowTheSubCommandAndTheProvidersState) {
    EXPECT_EQ(RunOnlineCommand(nullptr, {}), "no online provider registered");
    EXPECT_EQ(RunOnlineCommand(nullptr, {"signin"}), "no online provider registered");

    test::TempDir dir;
    online::LocalStubOnlineProvider provider(dir.Str());
    provider.Achievements()->Define({"first_boot", "First Boot", "Launch the engine for the first time.", 1});
    provider.Achievements()->Define({"explorer", "World Explorer", "Travel 1000 metres across the world.", 1000});
    const std::string services = "services: leaderboards cloud friends party matchmaking sessions voice";
    const std::string signedOut = "provider: LocalStub (available)\nidentity: signed out\nachievements: 0/2 unlocked\n" + services;
    const std::string signedIn =
        "provider: LocalStub (available)\nidentity: signed in as Alice (alice)\nachievements: 0/2 unlocked\n" + services;
    const std::string oneUnlocked =
        "provider: LocalStub (available)\nidentity: signed in as Alice (alice)\nachievements: 1/2 unlocked\n" + services;
    const struct {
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
    for (const auto& step : steps) {
        SCOPED_TRACE(step.args.empty() ? "(none)" : step.args[0] + (step.args.size() > 1 ? " " + step.args[1] : ""));
        EXPECT_EQ(RunOnlineCommand(&provider, step.args), step.reply);
    }
}

}  // namespace
}  // namespace kavo::app
