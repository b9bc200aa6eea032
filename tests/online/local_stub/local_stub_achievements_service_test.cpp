// The local achievements service: definitions, progress and unlock rules,
// the per-user file and how it follows the signed-in user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/online/local_stub/local_stub_achievements_service.h"
#include "engine/online/local_stub/local_stub_identity_service.h"
#include "engine/online/private/json_fields.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// The engine's start-up catalogue.
void DefineStartup(AchievementsService& achievements) {
    // The last value is the progress that unlocks: 1 for something done once, 1000 for a distance
    // that adds up.
    achievements.Define({"first_boot", "First Boot", "Launch the engine for the first time.", 1});
    achievements.Define({"demolitionist", "Demolitionist", "Detonate a destructible object.", 1});
    achievements.Define({"explorer", "World Explorer", "Travel 1000 metres across the world.", 1000});
}

// Ties the achievements service to a real identity service over one temporary folder, so signing
// in through `identity` decides whose file `achievements` uses. The order of the members matters:
// the achievements service is given a pointer to `identity`, and both are given the folder's path.
// Members are destroyed in reverse order, so the folder goes last.
struct Fixture {
    test::TempDir dir;
    LocalStubIdentityService identity{dir.Str()};
    LocalStubAchievementsService achievements{dir.Str(), &identity};
    Fixture() { DefineStartup(achievements); }
    // Searches the public list of states. An id that is not listed gives a default state with an
    // empty id, which cannot equal an expected state that carries its id.
    AchievementState StoredState(const std::string& id) {
        for (const AchievementState& s : achievements.States()) {
            if (s.id == id) {
                return s;
            }
        }
        return {};
    }
};

TEST(LocalStubAchievementsServiceTest, DefinitionsAreOrderedByIdAndListedWithZeroStateBeforeSignIn) {
    Fixture f;
    // A definition with an empty id is dropped, so it is missing from the ids below.
    f.achievements.Define({"", "Nameless", "ignored", 3});
    // Defining an id again replaces the earlier entry. This one is replaced in turn by the next
    // line, so the list has one explorer with a target of 1000.
    f.achievements.Define({"explorer", "Explorer", "replaced", 500});
    f.achievements.Define({"explorer", "World Explorer", "Travel 1000 metres across the world.", 1000});
    std::vector<std::string> ids;
    for (const AchievementDefinition& d : f.achievements.Definitions()) {
        ids.push_back(d.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"demolitionist", "explorer", "first_boot"}));
    EXPECT_EQ(f.achievements.Definitions()[1],
              (AchievementDefinition{"explorer", "World Explorer", "Travel 1000 metres across the world.", 1000}));
    // Each definition has a state even with nobody signed in, so a caller can show the full list
    // without a special case.
    EXPECT_EQ(f.achievements.States(),
              (std::vector<AchievementState>{
                  {"demolitionist", 0, false, 0}, {"explorer", 0, false, 0}, {"first_boot", 0, false, 0}}));
    // Signed out: every change is refused and nothing is created.
    EXPECT_FALSE(f.achievements.Unlock("first_boot"));
    EXPECT_FALSE(f.achievements.SetProgress("explorer", 5));
    EXPECT_FALSE(f.achievements.IsUnlocked("first_boot"));
    EXPECT_EQ(f.achievements.Progress("explorer"), 0u);
    // A refused change must not leave an empty folder behind.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "achievements"));
}

TEST(LocalStubAchievementsServiceTest, ProgressIsClampedUnlocksOnceAndMayGoDown) {
    Fixture f;
    f.achievements.Define({"zero", "Zero", "A target of nothing.", 0});
    f.achievements.Define({"zero_unlock", "Zero", "A target of nothing.", 0});
    ASSERT_TRUE(f.identity.SignIn("alice", "Alice"));
    // Taken before the first unlock, as the lower bound for the unlock times. The clock counts
    // whole seconds, so the bounds below include equality.
    const std::uint64_t before = UnixTimeSeconds();
    // The steps build on each other. Explorer stays locked at 999, unlocks at 1000, is clamped
    // from 5000 to 1000, and at 10 drops its progress but keeps the unlock. For a target of 0,
    // SetProgress with 5 stores 1, while Unlock stores the defined 0.
    const struct {
        const char* op;  // "progress" or "unlock"
        const char* id;
        std::uint32_t value;
        std::uint32_t progress;
        bool unlocked;
    } steps[] = {
        {"progress", "explorer", 999, 999, false},
        {"progress", "explorer", 1000, 1000, true},
        {"progress", "explorer", 5000, 1000, true},
        {"progress", "explorer", 10, 10, true},  // down, still unlocked
        {"progress", "zero", 0, 0, false},       // target 0 counts as 1
        {"progress", "zero", 5, 1, true},
        {"unlock", "zero_unlock", 0, 0, true},  // Unlock stores maxProgress as defined
        {"unlock", "first_boot", 0, 1, true},
    };
    // 0 means not unlocked yet; the step that reaches 1000 fills it, and the steps with 5000 and
    // 10 are compared with it.
    std::uint64_t explorerUnlockedAt = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.op) + " " + s.id + " " + std::to_string(s.value));
        // Both operations must report success in each step, even where the value is clamped or
        // lowered.
        EXPECT_TRUE(std::string(s.op) == "unlock" ? f.achievements.Unlock(s.id)
                                                  : f.achievements.SetProgress(s.id, s.value));
        EXPECT_EQ(f.achievements.Progress(s.id), s.progress);
        EXPECT_EQ(f.achievements.IsUnlocked(s.id), s.unlocked);
        const AchievementState state = f.StoredState(s.id);
        if (!s.unlocked) {
            EXPECT_EQ(state.unlockedAt, 0u);
        } else if (std::string(s.id) == "explorer") {
            if (explorerUnlockedAt == 0) {
                explorerUnlockedAt = state.unlockedAt;
            }
            EXPECT_EQ(state.unlockedAt, explorerUnlockedAt);  // the first unlock time stays
        }
        if (s.unlocked) {
            EXPECT_GE(state.unlockedAt, before);
            EXPECT_LE(state.unlockedAt, UnixTimeSeconds());
        }
    }
    // An undefined id changes nothing.
    EXPECT_FALSE(f.achievements.Unlock("ghost"));
    EXPECT_FALSE(f.achievements.SetProgress("ghost", 1));
}

TEST(LocalStubAchievementsServiceTest, EveryUnlockRewritesTheUsersFileAndKeepsTheFirstTime) {
    Fixture f;
    // The slash in the uid would otherwise make "a" a folder; written as %2F it stays part of one
    // file name.
    ASSERT_TRUE(f.identity.SignIn("a/b", "Slash"));
    // Signing in alone writes nothing here; the folder appears with the first change.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "achievements"));
    ASSERT_TRUE(f.achievements.Unlock("first_boot"));
    ASSERT_TRUE(f.achievements.SetProgress("explorer", 999));
    const std::string path = f.dir / "achievements/a%2Fb.json";
    ASSERT_EQ(f.achievements.FilePath("a/b"), path);
    // The unlock time depends on the clock, so it is read back and put into the expected text.
    const std::uint64_t at = f.StoredState("first_boot").unlockedAt;
    // The states are sorted by id, so explorer comes first although first_boot was changed
    // earlier. Demolitionist was never touched and is not written at all, although States would
    // list it with zeros.
    const std::string expected =
        "{\n  \"states\": [\n    {\n      \"id\": \"explorer\",\n      \"progress\": 999,\n      \"unlocked\": false,\n"
        "      \"unlockedAt\": 0\n    },\n    {\n      \"id\": \"first_boot\",\n      \"progress\": 1,\n"
        "      \"unlocked\": true,\n      \"unlockedAt\": " +
        std::to_string(at) +
        "\n    }\n  ],\n  \"type\": \"onlineAchievements\",\n  \"uid\": \"a/b\",\n  \"version\": 1\n}";
    EXPECT_EQ(test::ReadTestFile(path), expected);

    // A second unlock writes the file again (a new file replaces it) with the first time.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // Unlocking again succeeds, and must not move the time forward.
    ASSERT_TRUE(f.achievements.Unlock("first_boot"));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A different inode number shows that a new file took the place of the old one. Writing into
    // the old file would keep the number, and a reader could meet it half written.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(test::ReadTestFile(path), expected);
}

TEST(LocalStubAchievementsServiceTest, StoredStatesOfUndefinedIdsAnswerQueriesButNeverChange) {
    Fixture f;
    // Holds an id without a definition, two elements without a usable id, and explorer twice. The
    // elements with an empty or absent id are passed over.
    const std::string stored =
        R"({"type":"onlineAchievements","states":[{"id":"ghost","progress":7,"unlocked":true,"unlockedAt":42},)"
        R"({"id":"","progress":3},{"progress":4},{"id":"explorer","progress":12},{"id":"explorer","progress":300}]})";
    test::WriteTestFile(f.dir / "achievements/bob.json", stored);
    ASSERT_TRUE(f.identity.SignIn("bob", "Bob"));
    EXPECT_FALSE(f.achievements.Unlock("ghost"));
    EXPECT_FALSE(f.achievements.SetProgress("ghost", 1));
    // A rewrite would show, since a save indents the text that stands here without line breaks.
    EXPECT_EQ(test::ReadTestFile(f.dir / "achievements/bob.json"), stored);  // untouched
    EXPECT_TRUE(f.achievements.IsUnlocked("ghost"));
    EXPECT_EQ(f.achievements.Progress("ghost"), 7u);
    EXPECT_EQ(f.achievements.Progress("explorer"), 300u);  // a later element with the same id wins
    const std::vector<AchievementState> states = f.achievements.States();
    // States follows the definitions: ghost can be asked for by id, but it is not among the three
    // listed.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[1], (AchievementState{"explorer", 300, false, 0}));
    // The next change keeps the undefined state in the file.
    ASSERT_TRUE(f.achievements.Unlock("demolitionist"));
    const nlohmann::json file = nlohmann::json::parse(test::ReadTestFile(f.dir / "achievements/bob.json"));
    // Now demolitionist, explorer and ghost. The two explorer elements have become one, and ghost
    // sorts last with its four fields unchanged.
    ASSERT_EQ(file["states"].size(), 3u);
    EXPECT_EQ(file["states"][2],
              (nlohmann::json{{"id", "ghost"}, {"progress", 7}, {"unlocked", true}, {"unlockedAt", 42}}));
}

TEST(LocalStubAchievementsServiceTest, ForeignAndBrokenFilesGiveWhatWasReadAndAreReplacedOnTheNextChange) {
    const std::string warningPrefix = "LocalStubAchievementsService::EnsureLoaded: parse '";
    // Files of another shape are ignored in silence, and files that break while being read warn.
    // demolitionistProgress is 1 only where a valid state stands before the fault, since states
    // read up to that point are kept. 4294967296 is 2^32, one beyond the 32-bit range, and must
    // fail instead of wrapping to 0.
    const struct {
        const char* name;
        std::string content;
        std::uint32_t demolitionistProgress;  // read before any fault
        bool warned;
    } cases[] = {
        {"foreign type", R"({"type":"onlineLeaderboards","states":[{"id":"demolitionist","progress":1}]})", 0, false},
        {"array root", R"([{"type":"onlineAchievements"}])", 0, false},
        {"states not an array", R"({"type":"onlineAchievements","states":{"id":"demolitionist"}})", 0, false},
        {"not JSON", "{\"type\":\"onlineAchievements\",", 0, true},
        {"wrong member type after one state",
         R"({"type":"onlineAchievements","states":[{"id":"demolitionist","progress":1},{"id":"explorer","progress":"far"}]})",
         1, true},
        {"negative progress", R"({"type":"onlineAchievements","states":[{"id":"explorer","progress":-1}]})", 0, true},
        {"progress beyond 32 bits",
         R"({"type":"onlineAchievements","states":[{"id":"explorer","progress":4294967296}]})", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder and service for each case, so neither files nor loaded states carry over.
        Fixture f;
        const std::string path = f.dir / "achievements/carol.json";
        test::WriteTestFile(path, c.content);
        ASSERT_TRUE(f.identity.SignIn("carol", "Carol"));
        // Starts after the sign-in, so only what the achievements service does from here on is
        // counted.
        test::LogCapture log;
        for (int i = 0; i < 3; ++i) {  // read once per sign-in: at most one warning
            EXPECT_EQ(f.achievements.Progress("demolitionist"), c.demolitionistProgress);
            EXPECT_EQ(f.achievements.Progress("explorer"), 0u);
        }
        ASSERT_EQ(log.Lines().size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(log.Lines()[0].level, core::LogLevel::Warning);
            EXPECT_EQ(log.Lines()[0].message.rfind(warningPrefix + path + "' failed: ", 0), 0u)
                << log.Lines()[0].message;
        }
        // The change must go through in spite of the bad file, which is what makes the user's file
        // usable again.
        ASSERT_TRUE(f.achievements.Unlock("first_boot"));
        const nlohmann::json file = nlohmann::json::parse(test::ReadTestFile(path));
        EXPECT_EQ(file["type"], "onlineAchievements");
        // first_boot is there in each case. Where demolitionist was read before the fault it is
        // saved as well, which makes 2.
        EXPECT_EQ(file["states"].size(), c.demolitionistProgress == 1 ? 2u : 1u);
        // An unreadable file is kept aside, never destroyed by the save.
        EXPECT_EQ(test::ReadTestFile(path + ".corrupt"), c.warned ? c.content : std::string());
    }
}

TEST(LocalStubAchievementsServiceTest, FollowsTheSignedInUserAtTheNextCall) {
    Fixture f;
    ASSERT_TRUE(f.identity.SignIn("alice", "Alice"));
    ASSERT_TRUE(f.achievements.Unlock("first_boot"));
    // Alice's file stays on disk; the queries below show zeros because nobody is signed in, and
    // her unlock returns when she does.
    f.identity.SignOut();
    EXPECT_FALSE(f.achievements.IsUnlocked("first_boot"));
    EXPECT_EQ(f.StoredState("first_boot"), (AchievementState{"first_boot", 0, false, 0}));
    // The test does not tell the achievements service about the new user; the next call has to
    // find out through the identity service.
    ASSERT_TRUE(f.identity.SignIn("bob", "Bob"));
    EXPECT_FALSE(f.achievements.IsUnlocked("first_boot"));
    ASSERT_TRUE(f.achievements.SetProgress("explorer", 40));
    // Switching users directly, without a sign-out, switches files too.
    ASSERT_TRUE(f.identity.SignIn("alice", "Alice"));
    EXPECT_TRUE(f.achievements.IsUnlocked("first_boot"));
    // Bob's 40 must not show under Alice, whose file holds no explorer state.
    EXPECT_EQ(f.achievements.Progress("explorer"), 0u);
    ASSERT_TRUE(f.identity.SignIn("bob", "Bob"));
    // Comes back from Bob's file, so the direct switch to Alice did not lose what he had saved.
    EXPECT_EQ(f.achievements.Progress("explorer"), 40u);
    EXPECT_FALSE(f.achievements.IsUnlocked("first_boot"));
}

}  // namespace
}  // namespace kavo::online
