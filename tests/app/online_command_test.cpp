// The `online` console command's replies over a local provider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/online_command.h"
#include "engine/online/local_stub_online_provider.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

TEST(OnlineCommandTest, RepliesFollowTheSubCommandAndTheProvidersState) {
    EXPECT_EQ(RunOnlineCommand(nullptr, {}), "no online provider registered");
    EXPECT_EQ(RunOnlineCommand(nullptr, {"signin"}), "no online provider registered");

    test::TempDir dir;
    online::LocalStubOnlineProvider provider(dir.Str());
    const std::string signedOut = "provider: LocalStub (available)\nidentity: signed out\nservices: friends party matchmaking voice";
    const std::string signedIn = "provider: LocalStub (available)\nidentity: signed in as Alice (alice)\nservices: friends party matchmaking voice";
    const struct {
        std::vector<std::string> args;
        std::string reply;
    } steps[] = {
        {{}, signedOut},
        {{"status"}, signedOut},
        {{"bogus"}, signedOut},
        {{"SIGNIN"}, signedOut},  // case-sensitive: an unknown word is the status
        {{"signin"}, "signed in as Developer (dev_user)"},
        {{"signin", "alice", "Alice"}, "signed in as Alice (alice)"},
        {{"status"}, signedIn},
        {{"signin", ""}, "sign-in failed"},
        {{"status"}, signedIn},
        {{"ach.list"}, "no achievements service"},
        {{"ach.unlock"}, "no achievements service"},
        {{"ach.progress", "x", "3"}, "no achievements service"},
        {{"signout"}, "signed out"},
        {{}, signedOut},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.args.empty() ? "(none)" : step.args[0]);
        EXPECT_EQ(RunOnlineCommand(&provider, step.args), step.reply);
    }
}

}  // namespace
}  // namespace kavo::app
