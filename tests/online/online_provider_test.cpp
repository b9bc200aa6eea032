// The process-wide provider pointer and the local provider's face.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/online/services/achievements_service.h"
#include "engine/online/services/cloud_save_service.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/services/leaderboards_service.h"
#include "engine/online/local_stub/local_stub_online_provider.h"
#include "engine/online/online_provider.h"
#include "engine/online/services/voice_service.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// The pointer belongs to the whole process, so the first check holds only if tests run earlier in
// it have cleared what they set.
TEST(OnlineProviderTest, PointerIsNullUntilSetAndAfterClearing) {
    EXPECT_EQ(GetOnlineProvider(), nullptr);
    test::TempDir dir;
    LocalStubOnlineProvider provider(dir.Str());
    SetOnlineProvider(&provider);
    EXPECT_EQ(GetOnlineProvider(), &provider);
    // Cleared while the provider is still alive. The pointer does not own the local object, and
    // leaving it set would let later tests reach a destroyed provider.
    SetOnlineProvider(nullptr);
    EXPECT_EQ(GetOnlineProvider(), nullptr);
}

TEST(OnlineProviderTest, LocalProviderIsAvailableOffersItsServicesAndTouchesNoDiskUntilOneSaves) {
    test::TempDir dir;
    // The temporary directory exists already, so a subfolder is used: its absence shows that
    // nothing has been written.
    const std::string data = dir / "Online";
    LocalStubOnlineProvider provider(data);
    EXPECT_EQ(provider.Name(), "LocalStub");
    EXPECT_TRUE(provider.IsAvailable());
    ASSERT_NE(provider.Identity(), nullptr);
    ASSERT_NE(provider.Voice(), nullptr);
    // Repeated calls give the same object, so a caller may keep the pointer while the provider
    // lives.
    EXPECT_EQ(provider.Identity(), provider.Identity());
    EXPECT_FALSE(std::filesystem::exists(data));
    // The identity service writes under the provider's folder.
    ASSERT_TRUE(provider.Identity()->SignIn("dev", "Developer"));
    ASSERT_TRUE(provider.Identity()->AddFriend("f", "F"));
    EXPECT_TRUE(std::filesystem::is_regular_file(data + "/identity/dev.json"));
    // The other services follow the same signed-in user and write beside it.
    AchievementsService* achievements = provider.Achievements();
    LeaderboardsService* boards = provider.Leaderboards();
    CloudSaveService* cloud = provider.CloudSave();
    ASSERT_NE(achievements, nullptr);
    ASSERT_NE(boards, nullptr);
    ASSERT_NE(cloud, nullptr);
    // The achievement and the board are defined first, so that Unlock and SubmitScore have
    // something to refer to.
    achievements->Define({"a", "A", "An achievement.", 1});
    ASSERT_TRUE(achievements->Unlock("a"));
    boards->DefineBoard("b", "B", true);
    ASSERT_TRUE(boards->SubmitScore("b", 3));
    ASSERT_TRUE(cloud->Upload("c", {1}));
    // Achievements and cloud saves are kept per user, under "dev", while the leaderboards are one
    // file for everybody. A single upload writes two files, the data and its metadata.
    for (const char* file : {"/achievements/dev.json", "/leaderboards.json", "/cloud/dev/c.bin", "/cloud/dev/c.meta.json"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(data + file)) << file;
    }
}

}  // namespace
}  // namespace kavo::online
