// Two engine processes on one local online folder (a player with two
// windows, a server and a tool): every change one of them was told succeeded
// is in the files afterwards, in every store they share.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/online/services/achievements_service.h"
#include "engine/online/services/friends_service.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/services/leaderboards_service.h"
#include "engine/online/local_stub/local_stub_online_provider.h"
#include "engine/online/services/party_service.h"
#include "engine/online/services/session_service.h"
#include "tests/common/child_run.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

constexpr int kRounds = 40;
const char* const kRoles[] = {"a", "b"};

std::string Id(const std::string& role, int round) {
    return role + std::to_string(round);
}

// One child: its own user on the shared files, and the user both children
// sign in as on the per-user files, changed round after round.
void RunWriter(const std::string& folder, const std::string& role) {
    LocalStubOnlineProvider provider(folder);
    for (const char* r : kRoles) {
        for (int round = 1; round <= kRounds; ++round) {
            provider.Achievements()->Define({Id(r, round), "A", "An achievement.", 1});
        }
    }
    provider.Leaderboards()->DefineBoard("arena", "Arena", true);
    // Both start together, so their changes interleave.
    test::WriteTestFile(std::filesystem::path(folder) / ("ready-" + role), "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(std::filesystem::exists(std::filesystem::path(folder) / "ready-a") &&
             std::filesystem::exists(std::filesystem::path(folder) / "ready-b"))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(provider.Identity()->SignIn(role, role));
        ASSERT_TRUE(provider.Leaderboards()->SubmitScore("arena", round));
        if (round == 1) {
            ASSERT_NE(provider.Party()->Create(), 0u);
            ASSERT_NE(provider.Sessions()->Create(SessionSettings{"duel", "map", 4, SessionVisibility::Public, {}}),
                      0u);
        }
        ASSERT_TRUE(provider.Party()->SendMessage(Id(role, round)));
        ASSERT_TRUE(provider.Identity()->SignIn("both", "Both"));
        ASSERT_TRUE(provider.Achievements()->Unlock(Id(role, round)));
        ASSERT_TRUE(provider.Friends()->AddRecentPlayer(Id(role, round), "P"));
        ASSERT_TRUE(provider.Identity()->AddFriend(Id(role, round), "F"));
    }
}

TEST(LocalStubOnlineProviderTest, TwoProcessesOnOneFolderLoseNoAcceptedChange) {
    if (test::IsChildRun()) {
        RunWriter(std::getenv("KAVO_ONLINE_FOLDER"), std::getenv("KAVO_ONLINE_ROLE"));
        return;
    }
    test::TempDir dir;
    const std::string folder = dir / "Online";
    std::vector<test::ProcessResult> results(2);
    std::vector<std::thread> children;
    for (int i = 0; i < 2; ++i) {
        std::filesystem::create_directories(dir.Path() / kRoles[i]);
        children.emplace_back([&, i] {
            results[i] = test::RunCurrentTestInCopy(
                dir.Path() / kRoles[i], {"KAVO_ONLINE_FOLDER=" + folder, std::string("KAVO_ONLINE_ROLE=") + kRoles[i]});
        });
    }
    for (std::thread& child : children) {
        child.join();
    }
    for (const test::ProcessResult& r : results) {
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    LocalStubOnlineProvider provider(folder);
    provider.Leaderboards()->DefineBoard("arena", "Arena", true);
    std::vector<std::pair<std::string, std::int64_t>> scores;
    for (const LeaderboardEntry& entry : provider.Leaderboards()->Top("arena", 0)) {
        scores.emplace_back(entry.uid, entry.score);
    }
    std::sort(scores.begin(), scores.end());  // equal scores rank by the second they came in
    EXPECT_EQ(scores, (std::vector<std::pair<std::string, std::int64_t>>{{"a", kRounds}, {"b", kRounds}}));

    std::vector<std::uint64_t> parties;
    std::vector<std::uint64_t> sessions;
    for (const char* role : kRoles) {
        SCOPED_TRACE(role);
        ASSERT_TRUE(provider.Identity()->SignIn(role, role));
        const std::optional<Party> party = provider.Party()->Current();
        ASSERT_TRUE(party.has_value());
        parties.push_back(party->id);
        std::vector<std::string> texts;
        for (const PartyMessage& message : provider.Party()->Messages(0)) {
            texts.push_back(message.text);
        }
        std::vector<std::string> sent;
        for (int round = 1; round <= kRounds; ++round) {
            sent.push_back(Id(role, round));
        }
        EXPECT_EQ(texts, sent);
        const std::optional<OnlineSession> session = provider.Sessions()->Current();
        ASSERT_TRUE(session.has_value());
        sessions.push_back(session->id);
    }
    std::sort(parties.begin(), parties.end());
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(parties, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(sessions, (std::vector<std::uint64_t>{1, 2}));

    for (const char* role : kRoles) {
        for (int round = 1; round <= kRounds; ++round) {
            provider.Achievements()->Define({Id(role, round), "A", "An achievement.", 1});
        }
    }
    ASSERT_TRUE(provider.Identity()->SignIn("both", "Both"));
    std::size_t unlocked = 0;
    for (const AchievementState& state : provider.Achievements()->States()) {
        unlocked += state.unlocked ? 1 : 0;
    }
    EXPECT_EQ(unlocked, 2u * kRounds);
    EXPECT_EQ(provider.Friends()->RecentPlayers(0).size(), 2u * kRounds);
    EXPECT_EQ(provider.Identity()->Friends().size(), 2u * kRounds);
}

}  // namespace
}  // namespace kavo::online
