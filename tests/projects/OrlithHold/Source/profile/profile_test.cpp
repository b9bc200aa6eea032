/*
 * Checks how player settings are cleaned, read from JSON, written back and updated. The load tests
 * put text or special files in a temporary directory, call Load on a Profile and compare its
 * fields with the start values or the nearest allowed ones. A bad value costs only its own field,
 * while an unusable file makes Load return false with the start values intact. The save test
 * closes the loop by comparing the exact text written and then loading it again.
 */
#include "projects/OrlithHold/Source/profile/profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace orlith {
namespace {

// Characters are filtered first, the first sixteen that pass are kept, and spaces at the ends are
// trimmed last. Space, hyphen, underscore and dot pass beside ASCII letters and digits; the two
// bytes of an accented letter are both dropped. Trimming before the cut would turn the last case
// into "x y" instead of "x".
TEST(PlayerName, KeepsLettersDigitsAndFourMarksUpToSixteenThenTrims) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"  Jo-e!x_9.  ", "Jo-ex_9."},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
        {"!!!@@@", ""},
        {"    ", ""},
        {"\xC3\xA9t\xC3\xA9", "t"},
        {"               x y", "x"},  // sixteen kept before the y: fifteen spaces and x
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SanitizePlayerName(c.in), c.out) << c.in;
    }
}

TEST(PlayerName, ProfilePathLivesUnderSaved) {
    EXPECT_EQ(ProfilePath("/s"), "/s/OrlithHold/profile.json");
    // An empty save root gives an empty path, not one relative to the working directory.
    EXPECT_EQ(ProfilePath(""), "");
}

class ProfileLoadTest : public ::testing::Test {
protected:
    Profile LoadText(const std::string& text, bool expected = true) {
        const std::string path = dir / "profile.json";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before Load opens it.
        std::ofstream(path, std::ios::binary) << text;
        Profile profile;
        EXPECT_EQ(profile.Load(path), expected) << text;
        return profile;
    }
    // GoogleTest builds a new fixture for each test, so no profile file carries over from one test
    // to the next.
    kavo::test::TempDir dir;
};

TEST_F(ProfileLoadTest, ValuesAreReadAndKeptInRange) {
    const Profile p = LoadText(R"({"name": "  Ada  ", "difficulty": 7, "matchMinutes": 1, "masterVolume": -2,
        "musicVolume": 0.25, "effectsVolume": 3, "mouseSensitivity": "fast", "invertY": 1, "fieldOfView": 120.5,
        "fullscreen": false, "recentServers": ["a:1", "", "b", "c", "d", "e"]})");
    EXPECT_EQ(p.name, "Ada");
    EXPECT_EQ(p.difficulty, 2);
    EXPECT_EQ(p.matchMinutes, 2);
    EXPECT_EQ(p.masterVolume, 0.0f);
    EXPECT_EQ(p.musicVolume, 0.25f);
    EXPECT_EQ(p.effectsVolume, 1.0f);
    EXPECT_EQ(p.mouseSensitivity, 1.0f);  // a string keeps the value
    EXPECT_FALSE(p.invertY);              // only booleans set it
    EXPECT_EQ(p.fieldOfView, 100.0f);
    EXPECT_FALSE(p.fullscreen);
    // The empty entry is skipped before the limit of four is applied, so "d" still fits and "e" is
    // dropped.
    EXPECT_EQ(p.recentServers, (std::vector<std::string>{"a:1", "b", "c", "d"}));
}

TEST_F(ProfileLoadTest, NumbersConvertAndOddValuesStayDefined) {
    const Profile p = LoadText(R"({"difficulty": 1.9, "matchMinutes": true, "fieldOfView": 1e300,
        "name": "!!!", "recentServers": ["a", 5]})");
    EXPECT_EQ(p.difficulty, 1);    // truncated
    EXPECT_EQ(p.matchMinutes, 2);  // true is 1, then the range
    // 1e300 is beyond the range of float, and C++ leaves such a conversion undefined, so the limit
    // has to be applied while the value is still a double.
    EXPECT_EQ(p.fieldOfView, 100.0f);
    EXPECT_EQ(p.name, "Player");
    // One entry that is not a string empties the whole list; the valid "a" is not kept.
    EXPECT_TRUE(p.recentServers.empty());
    // The first number is the largest unsigned 64-bit value. Read as signed it would become -1 and
    // end at the lower limit, but the expected result is the upper one, 2. The second does not fit
    // in 32 bits and must end at the lower limit of 2 minutes.
    const Profile big = LoadText(R"({"difficulty": 18446744073709551615, "matchMinutes": -99999999999})");
    EXPECT_EQ(big.difficulty, 2);
    EXPECT_EQ(big.matchMinutes, 2);
}

TEST_F(ProfileLoadTest, UnreadableFilesLeaveTheStartValues) {
    // Load takes strict JSON with an object at the top, so a leading comment, an array, a cut-off
    // object and an empty file each fail as a whole.
    for (const std::string text : {"// a comment\n{\"name\": \"Bo\"}", "[1, 2]", "{\"name\": ", ""}) {
        const Profile p = LoadText(text, false);
        EXPECT_EQ(p.name, "Player");
        EXPECT_EQ(p.matchMinutes, 6);
        EXPECT_EQ(p.masterVolume, 0.8f);
    }
    Profile missing;
    EXPECT_FALSE(missing.Load(dir / "none.json"));
    EXPECT_EQ(missing.fieldOfView, 70.0f);
    EXPECT_TRUE(missing.fullscreen);
}

// The profile is the game's own file: a pipe (which would stall start-up), a
// link or an oversized file in its place is refused at once with a warning,
// and every value keeps its start value. A missing file is the first run and
// says nothing.
TEST_F(ProfileLoadTest, PipesLinksAndOversizedFilesAreRefusedWithAWarning) {
    // The link's target sits in a second directory, so its content can be compared at the end to
    // show that refusing the link left the target alone.
    kavo::test::TempDir elsewhere;
    const std::string linked = R"({"name": "Linked", "difficulty": 2})";
    kavo::test::WriteTestFile(elsewhere.Path() / "real.json", linked);
    const std::string fifo = dir / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir / "link.json";
    std::filesystem::create_symlink(elsewhere.Path() / "real.json", link);
    const std::string big = dir / "big.json";
    kavo::test::WriteTestFile(big, R"({"name": ")" + std::string(70000, 'a') + R"("})");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{fifo, "not a regular file"}, {link, "not a regular file"}, {big, "larger than 65536 bytes"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new capture for each case keeps an earlier case's warning from satisfying this one.
        kavo::test::LogCapture log;
        Profile p;
        EXPECT_FALSE(p.Load(c.path));
        EXPECT_EQ(p.name, "Player");
        EXPECT_EQ(p.difficulty, 1);
        EXPECT_TRUE(
            log.Has("Orlith Hold: profile " + c.path + " not read: " + c.reason + "; using the default settings"));
    }
    EXPECT_EQ(kavo::test::ReadTestFile(elsewhere.Path() / "real.json"), linked);

    kavo::test::LogCapture log;
    Profile missing;
    EXPECT_FALSE(missing.Load(dir / "none.json"));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ProfileLoadTest, ASavedProfileIsExactlyItsKeysAndLoadsBackTheSame) {
    Profile saved;
    saved.name = "Ada";
    saved.difficulty = 2;
    saved.fullscreen = false;
    saved.recentServers = {"127.0.0.1:27020", "example.org"};
    // The test does not create "sub", so Save has to make the parent directory itself.
    const std::string path = (dir.Path() / "sub" / "profile.json").string();
    ASSERT_TRUE(saved.Save(path));
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Floats are written as the doubles they widen to.
    EXPECT_EQ(text, R"({
  "name": "Ada",
  "difficulty": 2,
  "matchMinutes": 6,
  "masterVolume": 0.800000011920929,
  "musicVolume": 0.6000000238418579,
  "effectsVolume": 1.0,
  "mouseSensitivity": 1.0,
  "invertY": false,
  "fieldOfView": 70.0,
  "fullscreen": false,
  "recentServers": [
    "127.0.0.1:27020",
    "example.org"
  ]
})");
    Profile loaded;
    // A value that differs from the saved 6 shows that Load really overwrites the field.
    loaded.matchMinutes = 9;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(loaded.Serialize(), saved.Serialize());
}

TEST(RecentServers, NewestFirstWithoutDuplicatesAndAtMostFour) {
    const struct {
        std::vector<std::string> before;
        std::string joined;
        std::vector<std::string> after;
    } cases[] = {
        {{}, "a", {"a"}},
        {{"a", "b"}, "c", {"c", "a", "b"}},
        {{"a", "b", "c"}, "b", {"b", "a", "c"}},
        {{"a", "b", "c", "d"}, "e", {"e", "a", "b", "c"}},  // a fifth drops the oldest
        {{"a", "b", "c", "d"}, "d", {"d", "a", "b", "c"}},
    };
    for (const auto& c : cases) {
        Profile profile;
        profile.recentServers = c.before;
        // The joined address goes to the front, its older entry is removed and the rest keep their
        // order: a, b, c joined with b becomes b, a, c. Rejoining a listed server in a full list
        // therefore pushes nothing out.
        profile.RememberServer(c.joined);
        EXPECT_EQ(profile.recentServers, c.after) << c.joined;
    }
}

}  // namespace
}  // namespace orlith
