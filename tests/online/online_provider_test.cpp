// The process-wide provider pointer and the local provider's face.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/online/identity_service.h"
#include "engine/online/local_stub_online_provider.h"
#include "engine/online/online_provider.h"
#include "engine/online/voice_service.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

TEST(OnlineProviderTest, PointerIsNullUntilSetAndAfterClearing) {
    EXPECT_EQ(GetOnlineProvider(), nullptr);
    test::TempDir dir;
    LocalStubOnlineProvider provider(dir.Str());
    SetOnlineProvider(&provider);
    EXPECT_EQ(GetOnlineProvider(), &provider);
    SetOnlineProvider(nullptr);
    EXPECT_EQ(GetOnlineProvider(), nullptr);
}

TEST(OnlineProviderTest, LocalProviderIsAvailableOffersIdentityAndVoiceAndTouchesNoDisk) {
    test::TempDir dir;
    const std::string data = dir / "Online";
    LocalStubOnlineProvider provider(data);
    EXPECT_EQ(provider.Name(), "LocalStub");
    EXPECT_TRUE(provider.IsAvailable());
    ASSERT_NE(provider.Identity(), nullptr);
    ASSERT_NE(provider.Voice(), nullptr);
    EXPECT_EQ(provider.Identity(), provider.Identity());
    EXPECT_FALSE(std::filesystem::exists(data));
    // The identity service writes under the provider's folder.
    ASSERT_TRUE(provider.Identity()->SignIn("dev", "Developer"));
    ASSERT_TRUE(provider.Identity()->AddFriend("f", "F"));
    EXPECT_TRUE(std::filesystem::is_regular_file(data + "/identity/dev.json"));
}

}  // namespace
}  // namespace kavo::online
