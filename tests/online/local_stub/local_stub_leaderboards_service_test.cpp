// The local leaderboards service: board order, best scores, the shared file
// and the windows Top and AroundMe answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/online/local_stub/local_stub_identity_service.h"
#include "engine/online/local_stub/local_stub_leaderboards_service.h"
#include "engine/online/private/json_fields.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// Builds one service on its own temporary folder. The service is given a pointer to identity and
// the folder's path, so the members stand in this order: boards is destroyed first, then identity,
// then the folder. boards is null until Load, LoadText or a direct assignment sets it, so a test
// must do one of these before using it.
struct Fixture {
    test::TempDir dir;
    LocalStubIdentityService identity{dir.Str()};
    std::unique_ptr<LocalStubLeaderboardsService> boards;
    std::string Path() const { return dir / "leaderboards.json"; }
    // Writes the boards file (a JSON object of boards) and loads it.
    void Load(const nlohmann::json& leaderboards) {
        // The file is written before the service is built, so the new service finds it. Calling
        // this again replaces both the file and the service.
        test::WriteTestFile(Path(),
                            nlohmann::json{{"type", "onlineLeaderboards"}, {"leaderboards", leaderboards}}.dump());
        boards = std::make_unique<LocalStubLeaderboardsService>(dir.Str(), &identity);
    }
    // Takes raw text because some cases are not valid JSON and could not be built as a json value.
    void LoadText(const std::string& text) {
        test::WriteTestFile(Path(), text);
        boards = std::make_unique<LocalStubLeaderboardsService>(dir.Str(), &identity);
    }
    // An empty name makes the uid the display name as well. The ASSERT ends only this helper, so a
    // test carries on after a failed sign-in, with the failure recorded.
    void SignIn(const std::string& uid, const std::string& name = "") {
        ASSERT_TRUE(identity.SignIn(uid, name.empty() ? uid : name));
    }
};

// Every save replaces the file, so a file not replaced keeps its inode.
ino_t InodeOf(const std::string& path) {
    // A failed stat gives 0, and two failed lookups would compare equal, so the test that uses
    // this compares the file's text too.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The display name repeats the uid, so a test can tell entries apart by uid alone.
nlohmann::json Entry(const std::string& uid, std::int64_t score, std::uint64_t at) {
    return {{"uid", uid}, {"displayName", uid}, {"score", score}, {"submittedAt", at}};
}

// Keeps the order of the entries, which is what the window and order checks compare.
std::vector<std::string> Uids(const std::vector<LeaderboardEntry>& entries) {
    std::vector<std::string> uids;
    for (const LeaderboardEntry& e : entries) {
        uids.push_back(e.uid);
    }
    return uids;
}

TEST(LocalStubLeaderboardsServiceTest, BoardsOrderByScoreThenEarlierSubmissionAndReSortWhenRedefined) {
    Fixture f;
    // The entries are listed in neither ascending nor descending order, so a board that kept the
    // file's order would fail. "late" and "early" share the score 10 and differ only in time, 9
    // against 3.
    const nlohmann::json entries = {Entry("late", 10, 9), Entry("low", 5, 1), Entry("early", 10, 3),
                                    Entry("high", 20, 7), Entry("neg", -3, 2)};
    f.Load({{"desc", {{"displayName", "D"}, {"descending", true}, {"entries", entries}}},
            {"asc", {{"displayName", "A"}, {"descending", false}, {"entries", entries}}},
            {"nodir", {{"displayName", "N"}, {"entries", entries}}},
            {"", {{"displayName", "Unnamed"}, {"entries", {Entry("x", 1, 1)}}}}});
    // Boards come back sorted by id, the empty one first. "nodir" has no "descending" field and
    // reads as true.
    EXPECT_EQ(f.boards->Boards(),
              (std::vector<LeaderboardDefinition>{
                  {"", "Unnamed", true}, {"asc", "A", false}, {"desc", "D", true}, {"nodir", "N", true}}));
    const std::vector<std::string> descending = {"high", "early", "late", "low", "neg"};
    // Not the reverse of the descending list: "early" stays ahead of "late" both ways, because the
    // tie goes to the earlier submission whatever the direction.
    const std::vector<std::string> ascending = {"neg", "low", "early", "late", "high"};
    EXPECT_EQ(Uids(f.boards->Top("desc", 0)), descending);
    EXPECT_EQ(Uids(f.boards->Top("asc", 0)), ascending);
    EXPECT_EQ(Uids(f.boards->Top("nodir", 0)), descending);  // no "descending": descending
    EXPECT_EQ(Uids(f.boards->Top("", 0)), (std::vector<std::string>{"x"}));

    const std::string before = test::ReadTestFile(f.Path());
    // Redefining a loaded board changes its name and direction but keeps its five entries.
    f.boards->DefineBoard("desc", "Now ascending", false);
    EXPECT_EQ(Uids(f.boards->Top("desc", 0)), ascending);  // at once
    f.boards->DefineBoard("", "refused", false);
    f.boards->DefineBoard("fresh", "Fresh", true);
    // Four loaded boards plus "fresh" make 5; "desc" and the empty name existed already and add
    // none. Sorted by id, "desc" is still at index 2, after "" and "asc".
    EXPECT_EQ(f.boards->Boards().size(), 5u);
    EXPECT_EQ(f.boards->Boards()[2], (LeaderboardDefinition{"desc", "Now ascending", false}));
    EXPECT_EQ(test::ReadTestFile(f.Path()), before);  // defining writes nothing

    // A board under an empty name answers queries but takes no score.
    f.SignIn("x");
    // A user is signed in by now, so these refusals come from the board: one has an empty name,
    // the other was not defined.
    EXPECT_FALSE(f.boards->SubmitScore("", 5));
    EXPECT_FALSE(f.boards->SubmitScore("never", 5));
    EXPECT_EQ(test::ReadTestFile(f.Path()), before);
}

TEST(LocalStubLeaderboardsServiceTest, OnlyANewOrBetterScoreChangesTheEntryAndWritesTheFile) {
    Fixture f;
    // One board comes from the file and one is only defined in memory, so the later rewrite has to
    // bring both together.
    f.Load({{"asc", {{"displayName", "Asc"}, {"descending", false}, {"entries", {Entry("bob", 50, 5)}}}}});
    f.boards->DefineBoard("desc", "Desc", true);
    EXPECT_FALSE(f.boards->SubmitScore("desc", 100));  // signed out
    f.SignIn("alice", "Alice");
    // Taken before the submission as a lower bound. Times are whole seconds, so the two may be
    // equal, hence GE below.
    const std::uint64_t before = UnixTimeSeconds();
    ASSERT_TRUE(f.boards->SubmitScore("desc", 100));
    const std::vector<LeaderboardEntry> first = f.boards->Top("desc", 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_GE(first[0].submittedAt, before);
    // Only the first call writes: the file stays the one written then.
    const std::string written = test::ReadTestFile(f.Path());
    // The inode shows a rewrite even when the bytes would come out the same, which a comparison of
    // the text would miss.
    const ino_t inode = InodeOf(f.Path());
    f.SignIn("alice", "Renamed");
    // On a descending board 90 is worse than 100 and the second 100 only equals it. Both calls
    // still return true, so true means the score was accepted, not that it improved the entry.
    EXPECT_TRUE(f.boards->SubmitScore("desc", 90));
    EXPECT_TRUE(f.boards->SubmitScore("desc", 100));
    EXPECT_EQ(InodeOf(f.Path()), inode);
    EXPECT_EQ(test::ReadTestFile(f.Path()), written);
    EXPECT_EQ(f.boards->Top("desc", 0), first);  // one entry, first time and name

    // Ascending: lower is better; the name and time follow the improvement.
    f.SignIn("bob", "Bobby");
    // 40 beats the 50 loaded from the file because this board ascends. Bob's entry is replaced,
    // not joined by a second one.
    ASSERT_TRUE(f.boards->SubmitScore("asc", 40));
    const std::vector<LeaderboardEntry> asc = f.boards->Top("asc", 0);
    ASSERT_EQ(asc.size(), 1u);
    EXPECT_EQ(asc[0].score, 40);
    EXPECT_EQ(asc[0].displayName, "Bobby");
    EXPECT_GE(asc[0].submittedAt, before);
    // The rewrite holds every board, the one defined since the load included.
    const std::string expected =
        "{\n  \"leaderboards\": {\n    \"asc\": {\n      \"descending\": false,\n      \"displayName\": \"Asc\",\n"
        "      \"entries\": [\n        {\n          \"displayName\": \"Bobby\",\n          \"score\": 40,\n"
        "          \"submittedAt\": " +
        std::to_string(asc[0].submittedAt) +
        ",\n          \"uid\": \"bob\"\n        }\n"
        "      ]\n    },\n    \"desc\": {\n      \"descending\": true,\n      \"displayName\": \"Desc\",\n"
        "      \"entries\": [\n        {\n          \"displayName\": \"Alice\",\n          \"score\": 100,\n"
        "          \"submittedAt\": " +
        std::to_string(first[0].submittedAt) +
        ",\n          \"uid\": \"alice\"\n        }\n"
        "      ]\n    }\n  },\n  \"type\": \"onlineLeaderboards\",\n  \"version\": 1\n}";
    // Pins the whole text: keys sorted, an indent of two spaces and no newline at the end. A
    // change to the saved format has to change this string too.
    EXPECT_EQ(test::ReadTestFile(f.Path()), expected);
    // A new service reads the same boards back.
    LocalStubLeaderboardsService again(f.dir.Str(), &f.identity);
    // Compares whole entries, so times and display names must survive the round trip as well as
    // scores.
    EXPECT_EQ(again.Top("asc", 0), asc);
    EXPECT_EQ(again.Top("desc", 0), first);
}

TEST(LocalStubLeaderboardsServiceTest, TopAroundMeAndRankAnswerWindowsOfTheBoard) {
    Fixture f;
    nlohmann::json ten = nlohmann::json::array();
    for (int i = 1; i <= 10; ++i) {
        // Scores fall from 99 for u1 to 90 for u10, so on a descending board the number in each
        // uid is its rank.
        ten.push_back(Entry("u" + std::to_string(i), 100 - i, 1));
    }
    f.Load({{"ten", {{"entries", ten}}}, {"five", {{"entries", {ten[0], ten[1], ten[2], ten[3], ten[4]}}}}});
    // A count of 0 asks for the whole board, and 7 on a board of five gives the five there are.
    const struct {
        std::uint32_t n;
        std::vector<std::string> uids;
    } tops[] = {{0, {"u1", "u2", "u3", "u4", "u5"}},
                {2, {"u1", "u2"}},
                {5, {"u1", "u2", "u3", "u4", "u5"}},
                {7, {"u1", "u2", "u3", "u4", "u5"}}};
    for (const auto& t : tops) {
        EXPECT_EQ(Uids(f.boards->Top("five", t.n)), t.uids) << t.n;
    }
    EXPECT_TRUE(f.boards->Top("none", 3).empty());

    // Without a signed-in user there is no entry to centre on, so the window is empty and the rank
    // is 0. Real ranks start at 1.
    EXPECT_TRUE(f.boards->AroundMe("ten", 2).empty());  // signed out
    EXPECT_EQ(f.boards->MyRank("ten"), 0u);
    // count is the number of neighbours on each side, cut off at the ends of the board. u6 with 2
    // gets ranks 4 to 8, while u1 with 2 has nobody above and gets three entries. Twice 4000000000
    // does not fit in 32 bits, so that row fails if the window's size or end wraps around.
    // "stranger" has no entry on the board.
    const struct {
        const char* uid;
        std::uint32_t count;
        std::vector<std::string> uids;
        std::uint32_t rank;
    } windows[] = {
        {"u1", 2, {"u1", "u2", "u3"}, 1},
        {"u6", 2, {"u4", "u5", "u6", "u7", "u8"}, 6},
        {"u10", 2, {"u8", "u9", "u10"}, 10},
        {"u6", 0, {"u6"}, 6},
        {"u3", 4000000000u, {"u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9", "u10"}, 3},
        {"stranger", 2, {}, 0},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(std::string(w.uid) + " " + std::to_string(w.count));
        f.SignIn(w.uid);
        EXPECT_EQ(Uids(f.boards->AroundMe("ten", w.count)), w.uids);
        EXPECT_EQ(f.boards->MyRank("ten"), w.rank);
        EXPECT_TRUE(f.boards->AroundMe("none", w.count).empty());
        EXPECT_EQ(f.boards->MyRank("none"), 0u);
    }
}

TEST(LocalStubLeaderboardsServiceTest, DuplicateUidsInAFileStayAndTheFirstInBoardOrderIsUpdated) {
    Fixture f;
    // Sorted, the board is other 30, dup 20, dup 5, so the first "dup" is the one with 20 although
    // the file lists the 5 before it.
    f.Load({{"b", {{"entries", {Entry("dup", 5, 1), Entry("other", 30, 1), Entry("dup", 20, 1)}}}}});
    EXPECT_EQ(Uids(f.boards->Top("b", 0)), (std::vector<std::string>{"other", "dup", "dup"}));
    f.SignIn("dup");
    EXPECT_EQ(f.boards->MyRank("b"), 2u);
    // 40 replaces the 20, giving dup 40, other 30, dup 5. Had the other duplicate been updated,
    // the last score would be 20.
    ASSERT_TRUE(f.boards->SubmitScore("b", 40));
    const std::vector<LeaderboardEntry> top = f.boards->Top("b", 0);
    EXPECT_EQ(Uids(top), (std::vector<std::string>{"dup", "other", "dup"}));
    EXPECT_EQ(top[0].score, 40);
    EXPECT_EQ(top[2].score, 5);
    EXPECT_EQ(f.boards->MyRank("b"), 1u);
}

TEST(LocalStubLeaderboardsServiceTest, UnreadableFilesKeepTheBoardsReadBeforeTheFault) {
    // warned separates two kinds of bad file. Valid JSON of the wrong shape is passed over without
    // a log line; text that fails to parse, or a field of the wrong type, logs one. A board is
    // kept only if it was read completely before the fault: "a" survives a fault in "b", but not
    // one in its own entries or direction. 9223372036854775808 is one more than the largest signed
    // 64-bit value.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> boards;
        bool warned;
    } cases[] = {
        {"foreign type", R"({"type":"onlineAchievements","leaderboards":{"a":{}}})", {}, false},
        {"leaderboards not an object", R"({"type":"onlineLeaderboards","leaderboards":[{"a":{}}]})", {}, false},
        {"entries not an array", R"({"type":"onlineLeaderboards","leaderboards":{"a":{"entries":{}}}})", {"a"}, false},
        {"not JSON", R"({"type":"onlineLeaderboards",)", {}, true},
        {"score not a number in the second board",
         R"({"type":"onlineLeaderboards","leaderboards":{"a":{},"b":{"entries":[{"uid":"x","score":"9"}]},"c":{}}})",
         {"a"},
         true},
        {"score beyond 64 bits",
         R"({"type":"onlineLeaderboards","leaderboards":{"a":{"entries":[{"uid":"x","score":9223372036854775808}]}}})",
         {},
         true},
        {"descending not a boolean",
         R"({"type":"onlineLeaderboards","leaderboards":{"a":{"descending":1}}})",
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Starts before LoadText so that it catches the lines logged while loading.
        test::LogCapture log;
        f.LoadText(c.text);
        std::vector<std::string> ids;
        for (const LeaderboardDefinition& d : f.boards->Boards()) {
            ids.push_back(d.id);
        }
        EXPECT_EQ(ids, c.boards);
        // An ASSERT, because the check below reads the first line.
        ASSERT_EQ(log.Lines().size(), c.warned ? 1u : 0u);
        if (c.warned) {
            // rfind with position 0 matches only at the start, so this tests a prefix and leaves
            // the parser's own wording after it open.
            EXPECT_EQ(log.Lines()[0].message.rfind(
                          "LocalStubLeaderboardsService::LoadFromDisk: parse '" + f.Path() + "' failed: ", 0),
                      0u)
                << log.Lines()[0].message;
        }
        // The next accepted score replaces the file; an unreadable one is kept aside.
        f.boards->DefineBoard("z", "Z", true);
        f.SignIn("me");
        // Needs the board and the sign-in above. A file that loaded without a warning is replaced
        // with no copy kept, so reading the ".corrupt" name is expected to give an empty string.
        ASSERT_TRUE(f.boards->SubmitScore("z", 1));
        EXPECT_EQ(nlohmann::json::parse(test::ReadTestFile(f.Path()))["type"], "onlineLeaderboards");
        EXPECT_EQ(test::ReadTestFile(f.Path() + ".corrupt"), c.warned ? c.text : std::string());
    }
}

TEST(LocalStubLeaderboardsServiceTest, AScoreThatCouldNotBeWrittenIsRefusedAndALinkIsNotRead) {
    Fixture f;
    // A planted link to a file elsewhere is not read, and not written through.
    test::WriteTestFile(
        f.dir / "outside.json",
        nlohmann::json{{"type", "onlineLeaderboards"}, {"leaderboards", {{"b", {{"entries", {Entry("spy", 1, 1)}}}}}}}
            .dump());
    std::filesystem::create_symlink(f.dir / "outside.json", f.Path());
    f.boards = std::make_unique<LocalStubLeaderboardsService>(f.dir.Str(), &f.identity);
    EXPECT_TRUE(f.boards->Boards().empty());
    // Defined here so that the submission below is not refused for an unknown board; what stops it
    // is the failed save.
    f.boards->DefineBoard("b", "B", true);
    EXPECT_TRUE(f.boards->Top("b", 0).empty());
    f.SignIn("alice");
    const std::string outside = test::ReadTestFile(f.dir / "outside.json");
    test::LogCapture log;
    EXPECT_FALSE(f.boards->SubmitScore("b", 5));
    EXPECT_TRUE(f.boards->Top("b", 0).empty());  // memory holds only what is on disk
    EXPECT_EQ(f.boards->MyRank("b"), 0u);
    EXPECT_EQ(test::ReadTestFile(f.dir / "outside.json"), outside);
    // A save that renamed a new file over the path would have replaced the link with a regular
    // file.
    EXPECT_TRUE(std::filesystem::is_symlink(f.Path()));
    EXPECT_TRUE(log.Has("LocalStubLeaderboardsService::SaveToDisk: open '" + f.Path() + "' failed"));
}

}  // namespace
}  // namespace kavo::online
