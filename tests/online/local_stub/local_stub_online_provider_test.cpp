// Two engine processes on one local online folder (a player with two
// windows, a server and a tool): every change one of them was told succeeded
// is in the files afterwards, in every store they share.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/online/local_stub/local_stub_online_provider.h"
#include "engine/online/services/achievements_service.h"
#include "engine/online/services/cloud_save_service.h"
#include "engine/online/services/friends_service.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/services/leaderboards_service.h"
#include "engine/online/services/party_service.h"
#include "engine/online/services/session_service.h"
#include "tests/common/child_run.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// Rounds per child. The final counts are all built from this, so it can change without touching
// them.
constexpr int kRounds = 40;
// The wait in RunWriter spells out "ready-a" and "ready-b", so a change to these names has to be
// made there too.
const char* const kRoles[] = {"a", "b"};

// Gives ids such as "a1" and "b40". The role comes first, so the two children never produce the
// same id.
std::string Id(const std::string& role, int round) {
    return role + std::to_string(round);
}

// One child: its own user on the shared files, and the user both children
// sign in as on the per-user files, changed round after round.
void RunWriter(const std::string& folder, const std::string& role) {
    LocalStubOnlineProvider provider(folder);
    for (const char* r : kRoles) {
        for (int round = 1; round <= kRounds; ++round) {
            // Each child defines the achievements of both roles, 80 in all, but unlocks only those
            // of its own.
            provider.Achievements()->Define({Id(r, round), "A", "An achievement.", 1});
        }
    }
    provider.Leaderboards()->DefineBoard("arena", "Arena", true);
    // Both start together, so their changes interleave.
    test::WriteTestFile(std::filesystem::path(folder) / ("ready-" + role), "");
    // The deadline turns a sibling that never starts into a failed test instead of an endless
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(std::filesystem::exists(std::filesystem::path(folder) / "ready-a") &&
             std::filesystem::exists(std::filesystem::path(folder) / "ready-b"))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        // The user decides which data a change goes to. The score, party and session below belong
        // to the role's own user; the unlock and the two lists further down belong to "both", whom
        // the two children share. Moving a call across the second sign-in would change what it
        // tests.
        ASSERT_TRUE(provider.Identity()->SignIn(role, role));
        // The score rises each round, so every submission improves the entry and has to be saved.
        ASSERT_TRUE(provider.Leaderboards()->SubmitScore("arena", round));
        // The party and session are made once and left open, so later rounds keep sending messages
        // to the same party.
        if (round == 1) {
            ASSERT_NE(provider.Party()->Create(), 0u);
            ASSERT_NE(provider.Sessions()->Create(SessionSettings{"duel", "map", 4, SessionVisibility::Public, {}}),
                      0u);
        }
        // The id is the message text, which lets the parent check that none is missing and that
        // the order held.
        ASSERT_TRUE(provider.Party()->SendMessage(Id(role, round)));
        ASSERT_TRUE(provider.Identity()->SignIn("both", "Both"));
        ASSERT_TRUE(provider.Achievements()->Unlock(Id(role, round)));
        ASSERT_TRUE(provider.Friends()->AddRecentPlayer(Id(role, round), "P"));
        ASSERT_TRUE(provider.Identity()->AddFriend(Id(role, round), "F"));
    }
}

TEST(LocalStubOnlineProviderTest, TwoProcessesOnOneFolderLoseNoAcceptedChange) {
    // The same test body runs in three processes. The parent starts two copies of it, and each
    // copy takes this branch and returns before the checks.
    if (test::IsChildRun()) {
        // The parent sets both variables. Without them getenv returns null, which a std::string
        // cannot be built from.
        RunWriter(std::getenv("KAVO_ONLINE_FOLDER"), std::getenv("KAVO_ONLINE_ROLE"));
        return;
    }
    test::TempDir dir;
    const std::string folder = dir / "Online";
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<test::ProcessResult> results(2);
    std::vector<std::thread> children;
    for (int i = 0; i < 2; ++i) {
        std::filesystem::create_directories(dir.Path() / kRoles[i]);
        // i is captured by value because the loop changes it while the thread runs. The references
        // stay valid because every thread is joined before the test ends.
        children.emplace_back([&, i] {
            results[i] = test::RunCurrentTestInCopy(
                dir.Path() / kRoles[i], {"KAVO_ONLINE_FOLDER=" + folder, std::string("KAVO_ONLINE_ROLE=") + kRoles[i]});
        });
    }
    // Both are joined before any ASSERT below can return, since destroying a thread that is still
    // joinable ends the process.
    for (std::thread& child : children) {
        child.join();
    }
    for (const test::ProcessResult& r : results) {
        // A refused change fails an ASSERT in the child and shows up here as a nonzero exit code,
        // so past this point every change was reported as a success.
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    LocalStubOnlineProvider provider(folder);
    provider.Leaderboards()->DefineBoard("arena", "Arena", true);
    std::vector<std::pair<std::string, std::int64_t>> scores;
    for (const LeaderboardEntry& entry : provider.Leaderboards()->Top("arena", 0)) {
        scores.emplace_back(entry.uid, entry.score);
    }
    std::sort(scores.begin(), scores.end());  // equal scores rank by the second they came in
    // One entry per user with the last and highest score, 40. A child that saved over the other's
    // work could leave a lower score or drop an entry.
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
        // Each party holds exactly its own child's 40 messages in the order sent, with none from
        // the other child.
        EXPECT_EQ(texts, sent);
        const std::optional<OnlineSession> session = provider.Sessions()->Current();
        ASSERT_TRUE(session.has_value());
        sessions.push_back(session->id);
    }
    // Either child may come first, so the ids are sorted before comparing. Getting 1 and 2 shows
    // that the processes never handed out the same id twice.
    std::sort(parties.begin(), parties.end());
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(parties, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(sessions, (std::vector<std::uint64_t>{1, 2}));

    for (const char* role : kRoles) {
        for (int round = 1; round <= kRounds; ++round) {
            // This provider has defined no achievements of its own yet, so those of both roles are
            // defined before the states are counted.
            provider.Achievements()->Define({Id(role, round), "A", "An achievement.", 1});
        }
    }
    ASSERT_TRUE(provider.Identity()->SignIn("both", "Both"));
    std::size_t unlocked = 0;
    for (const AchievementState& state : provider.Achievements()->States()) {
        unlocked += state.unlocked ? 1 : 0;
    }
    // Twice 40 is 80. If one child wrote back a file it had read before the other's change, that
    // change would be gone and the count lower.
    EXPECT_EQ(unlocked, 2u * kRounds);
    EXPECT_EQ(provider.Friends()->RecentPlayers(0).size(), 2u * kRounds);
    EXPECT_EQ(provider.Identity()->Friends().size(), 2u * kRounds);
}

// Users whose ids the file names once folded together ("bob:smith",
// "bob/smith" and "bob_smith" all became "bob_smith") keep their own data
// in every per-user store.
TEST(LocalStubOnlineProviderTest, UsersWhoseIdsDifferNeverShareData) {
    test::TempDir dir;
    LocalStubOnlineProvider provider(dir.Str());
    provider.Achievements()->Define({"explorer", "World Explorer", "Travel.", 1000});
    // The three ids differ in a single character, and only the last consists entirely of
    // characters that a file name keeps.
    const std::vector<std::string> uids = {"bob:smith", "bob/smith", "bob_smith"};
    for (std::size_t i = 0; i < uids.size(); ++i) {
        ASSERT_TRUE(provider.Identity()->SignIn(uids[i], "Bob"));
        // Progress is 10, 11 and 12, and the byte, recent player and friend below differ per user
        // too, so a mix-up shows whose data came through.
        ASSERT_TRUE(provider.Achievements()->SetProgress("explorer", static_cast<std::uint32_t>(10 + i)));
        ASSERT_TRUE(provider.CloudSave()->Upload("slot", {static_cast<std::uint8_t>(i)}));
        ASSERT_TRUE(provider.Friends()->AddRecentPlayer("met" + std::to_string(i), "M"));
        ASSERT_TRUE(provider.Identity()->AddFriend("friend" + std::to_string(i), "F"));
    }
    // Reading starts only after all three users have written, so a later user overwriting an
    // earlier one would be noticed.
    for (std::size_t i = 0; i < uids.size(); ++i) {
        SCOPED_TRACE(uids[i]);
        LocalStubOnlineProvider fresh(dir.Str());  // read back from the files only
        fresh.Achievements()->Define({"explorer", "World Explorer", "Travel.", 1000});
        ASSERT_TRUE(fresh.Identity()->SignIn(uids[i], "Bob"));
        EXPECT_EQ(fresh.Achievements()->Progress("explorer"), 10 + i);
        EXPECT_EQ(fresh.CloudSave()->Download("slot"), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)}));
        const std::vector<RecentPlayer> met = fresh.Friends()->RecentPlayers(0);
        // Data shared between the users would give more than one entry here, or the wrong one.
        ASSERT_EQ(met.size(), 1u);
        EXPECT_EQ(met[0].uid, "met" + std::to_string(i));
        const std::vector<OnlineUser> friends = fresh.Identity()->Friends();
        ASSERT_EQ(friends.size(), 1u);
        EXPECT_EQ(friends[0].uid, "friend" + std::to_string(i));
    }
    // A name made only of kept bytes keeps the file it always had.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "achievements/bob_smith.json"));
}

// A file that holds another uid (left by the old, lossy names, or copied
// across) is refused, and the other user's data never reaches this one.
TEST(LocalStubOnlineProviderTest, AFileThatHoldsAnotherUidIsRefused) {
    test::TempDir dir;
    {
        // The inner scope destroys Mallory's provider before her files are copied.
        LocalStubOnlineProvider provider(dir.Str());
        provider.Achievements()->Define({"explorer", "World Explorer", "Travel.", 1000});
        ASSERT_TRUE(provider.Identity()->SignIn("mallory", "Mallory"));
        ASSERT_TRUE(provider.Achievements()->SetProgress("explorer", 77));
        ASSERT_TRUE(provider.CloudSave()->Upload("slot", {1, 2, 3}));
        ASSERT_TRUE(provider.Friends()->AddRecentPlayer("someone", "S"));
    }
    // Mallory's files in place of Bob's.
    std::filesystem::copy_file(dir / "achievements/mallory.json", dir / "achievements/bob.json");
    std::filesystem::copy_file(dir / "friends/mallory.json", dir / "friends/bob.json");
    // Bob has saved nothing yet, so his cloud folder has to be made before files can be copied
    // into it.
    std::filesystem::create_directories(dir / "cloud/bob");
    std::filesystem::copy_file(dir / "cloud/mallory/slot.bin", dir / "cloud/bob/slot.bin");
    // The slot's data and its description are both copied, so the refusal cannot come from a
    // missing half.
    std::filesystem::copy_file(dir / "cloud/mallory/slot.meta.json", dir / "cloud/bob/slot.meta.json");

    LocalStubOnlineProvider provider(dir.Str());
    provider.Achievements()->Define({"explorer", "World Explorer", "Travel.", 1000});
    ASSERT_TRUE(provider.Identity()->SignIn("bob", "Bob"));
    // Starts before Bob's first read, which is when the refusal is logged.
    test::LogCapture log;
    // Progress reads as 0 and not Mallory's 77: a refused file counts as no data at all.
    EXPECT_EQ(provider.Achievements()->Progress("explorer"), 0u);
    EXPECT_TRUE(provider.Friends()->RecentPlayers(0).empty());
    EXPECT_EQ(provider.CloudSave()->Download("slot"), std::nullopt);
    EXPECT_EQ(provider.CloudSave()->Info("slot"), std::nullopt);
    EXPECT_TRUE(provider.CloudSave()->List().empty());
    EXPECT_TRUE(log.Has("LocalStubAchievementsService::EnsureLoaded: '" + (dir / "achievements/bob.json") +
                        "' holds the data of another user; not read"));
    // Bob's first change keeps Mallory's file aside and starts his own.
    ASSERT_TRUE(provider.Achievements()->SetProgress("explorer", 5));
    EXPECT_EQ(provider.Achievements()->Progress("explorer"), 5u);
    // The copy set aside still names its real owner, so Mallory's data was moved and not
    // overwritten.
    EXPECT_NE(test::ReadTestFile(dir / "achievements/bob.json.corrupt").find("\"mallory\""), std::string::npos);
}

// Files that hold a user's data are readable by that user only: created
// 0600 in folders created 0700, whatever the process's umask.
TEST(LocalStubOnlineProviderTest, UserFilesAreReadableByTheirOwnerOnly) {
    test::TempDir dir;
    // With this mask the usual creation modes 0666 and 0777 would come out as 0644 and 0755, so
    // the check fails if the stores rely on the defaults. The mask belongs to the whole process,
    // so the old one is put back after the writes.
    const mode_t savedMask = ::umask(022);
    {
        LocalStubOnlineProvider provider(dir.Str());
        provider.Achievements()->Define({"explorer", "World Explorer", "Travel.", 1000});
        ASSERT_TRUE(provider.Identity()->SignIn("bob", "Bob"));
        ASSERT_TRUE(provider.Achievements()->SetProgress("explorer", 5));
        ASSERT_TRUE(provider.CloudSave()->Upload("slot", {1}));
        ASSERT_TRUE(provider.Friends()->AddRecentPlayer("someone", "S"));
        ASSERT_TRUE(provider.Identity()->AddFriend("pal", "P"));
        ASSERT_NE(provider.Party()->Create(), 0u);
        ASSERT_TRUE(provider.Party()->SendMessage("hello"));
        provider.Leaderboards()->DefineBoard("arena", "Arena", true);
        ASSERT_TRUE(provider.Leaderboards()->SubmitScore("arena", 3));
    }
    ::umask(savedMask);
    std::size_t files = 0;
    // The walk covers what lies inside the temporary folder, not the folder itself.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        struct stat info {};
        // lstat looks at the entry itself, where stat would follow a link to its target.
        ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
        // 07777 keeps the set-id and sticky bits along with the permissions, so an unexpected one
        // fails the comparison too.
        const mode_t mode = info.st_mode & 07777;
        if (S_ISDIR(info.st_mode)) {
            EXPECT_EQ(mode, 0700u) << entry.path();
        } else {
            EXPECT_EQ(mode, 0600u) << entry.path();
            ++files;
        }
    }
    // Without a minimum, a walk that found no files would pass. Lock files are counted as well, so
    // the number may be higher.
    EXPECT_GE(files, 7u);
}

// A change that cannot get the store's lock names the cause.
TEST(LocalStubOnlineProviderTest, AChangeRefusedForALockHeldElsewhereSaysSo) {
    test::TempDir dir;
    LocalStubOnlineProvider provider(dir.Str());
    provider.Achievements()->Define({"explorer", "World Explorer", "Travel.", 1000});
    ASSERT_TRUE(provider.Identity()->SignIn("bob", "Bob"));
    // This first change also leaves the lock file behind, which the open below needs because it
    // does not pass O_CREAT.
    ASSERT_TRUE(provider.Achievements()->SetProgress("explorer", 5));
    // Another holder of the lock (flock locks of two opens exclude each other).
    const int held = ::open((dir / "achievements/bob.json.lock").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // Without LOCK_NB this call would wait for a lock held elsewhere, so it also relies on the
    // provider having released its own after the change above.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The provider waits for the lock before giving up, so this line takes about five seconds.
    EXPECT_FALSE(provider.Achievements()->SetProgress("explorer", 6));
    ::close(held);
    EXPECT_EQ(provider.Achievements()->Failure(), "the store is locked by another process (waited 5.0 s)");
    // The refused 6 left no trace in memory either: the progress is still the last accepted value.
    EXPECT_EQ(provider.Achievements()->Progress("explorer"), 5u);
    // The failure text does not stick; after the read above it is empty again.
    EXPECT_EQ(provider.Achievements()->Failure(), "");
}

}  // namespace
}  // namespace kavo::online
