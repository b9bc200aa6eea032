/*
 * Checks how a project descriptor in JSON becomes a ProjectDescriptor: defaults, number
 * conversions, and which errors are forgiven. The fixture's Read writes the text to a temporary
 * file, resets `desc` and runs the reader, after which a test compares fields and log lines. Three
 * outcomes are told apart: unusable shapes of some settings keep their defaults silently, broken
 * JSON or wrongly typed keys fail with one error line, and a missing file fails without a line.
 * Further tests read a descriptor out of a mounted pak and split the directory from a path.
 */
#include "engine/scene/project_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/files/pak_writer.h"
#include "engine/core/files/vfs.h"
#include "engine/scene/project_manager.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::scene {
namespace {

// One mask for each of eight layers. Only entry 4 differs: 0xEF is 1110 1111 in binary, so the bit
// at its own index, 4, is clear.
constexpr std::uint8_t kDefaultMasks[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xFF, 0xFF};

class ProjectReaderTest : public ::testing::Test {
protected:
    // Writes the text as a descriptor and reads it into `desc`.
    bool Read(const std::string& json) {
        const std::string path = dir / "game.kavoproj";
        test::WriteTestFile(path, json);
        // Starts from a fresh descriptor, because tests that loop over cases call this repeatedly
        // and a value left by an earlier read could pass for a default.
        desc = ProjectDescriptor{};
        return ReadProjectFile(ProjectManager::Get(), path, desc);
    }

    // The reference to an array keeps the length of 8 in the type, so an array of another length
    // does not compile, while a braced list can still be passed directly.
    void ExpectMasks(const std::uint8_t (&masks)[8]) const {
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(desc.settings.collisionMatrix[i], masks[i]) << "layer " << i;
        }
    }

    test::TempDir dir;
    test::LogCapture log;
    ProjectDescriptor desc;
};

TEST_F(ProjectReaderTest, EmptyObjectGivesEveryDefault) {
    ASSERT_TRUE(Read("{}"));
    EXPECT_EQ(desc.name, "Untitled");
    EXPECT_EQ(desc.engineVersion, "0.1.0");
    EXPECT_EQ(desc.lastOpenScene, "");
    EXPECT_TRUE(desc.recentScenes.empty());
    // The path and directory come from the file's location, not from the JSON, so even an empty
    // object fills them.
    EXPECT_EQ(desc.path, dir / "game.kavoproj");
    EXPECT_EQ(desc.directory, dir.Str());
    const ProjectSettings& s = desc.settings;
    EXPECT_EQ(s.companyName, "");
    EXPECT_EQ(s.version, "1.0.0");
    EXPECT_EQ(s.description, "");
    EXPECT_EQ(s.gameModule, "");
    EXPECT_EQ(s.startupScene, "");
    EXPECT_EQ(s.icon, "");
    EXPECT_TRUE(s.inputBindings.empty());
    EXPECT_TRUE(s.startupCommands.empty());
    EXPECT_EQ(s.gravity, glm::vec3(0.0f, -9.81f, 0.0f));
    EXPECT_EQ(s.solverIterations, 6);
    EXPECT_EQ(s.aaMethod, 0);
    EXPECT_EQ(s.shadowQuality, 2);
    ExpectMasks(kDefaultMasks);
    EXPECT_TRUE(log.Lines().empty());
}

// Every value differs from its default, so a key the reader skipped would show. The lists also
// hold entries that must be dropped without failing the read: the number and the null among the
// startup commands, the binding with an empty source, and the one without a name.
TEST_F(ProjectReaderTest, ReadsEveryKey) {
    ASSERT_TRUE(Read(R"({
        "name": "Orlith Hold", "engineVersion": "0.2.0", "lastOpenScene": "Scenes/arena.kavoscene",
        "recentScenes": ["a.kavoscene", "b.kavoscene"],
        "settings": {
            "companyName": "Tarnwell", "version": "2.3.4", "description": "An arena game",
            "gameModule": "OrlithHold", "startupScene": "Scenes/start.kavoscene", "icon": "icon.png",
            "startupCommands": ["r.taa 1", 3, "stat.fps", null],
            "inputBindings": [
                {"name": "Jump", "source": ""},
                {"name": "Jump", "source": "Space"},
                {"name": "MoveForward", "axis": true, "source": "S", "scale": -1},
                {"source": "W"},
                {"name": "Look", "axis": true, "source": "PadAxis:RightX", "scale": 0.5}
            ],
            "solverIterations": 12, "collisionMatrix": [1, 2, 3, 4, 5, 6, 7, 8],
            "aaMethod": 2, "shadowQuality": 1, "gravity": [0, -20, 1.5]
        }
    })"));
    EXPECT_EQ(desc.name, "Orlith Hold");
    EXPECT_EQ(desc.engineVersion, "0.2.0");
    EXPECT_EQ(desc.lastOpenScene, "Scenes/arena.kavoscene");
    EXPECT_EQ(desc.recentScenes, (std::vector<std::string>{"a.kavoscene", "b.kavoscene"}));
    const ProjectSettings& s = desc.settings;
    EXPECT_EQ(s.companyName, "Tarnwell");
    EXPECT_EQ(s.version, "2.3.4");
    EXPECT_EQ(s.description, "An arena game");
    EXPECT_EQ(s.gameModule, "OrlithHold");
    EXPECT_EQ(s.startupScene, "Scenes/start.kavoscene");
    EXPECT_EQ(s.icon, "icon.png");
    EXPECT_EQ(s.startupCommands, (std::vector<std::string>{"r.taa 1", "stat.fps"}));
    // Five bindings go in and three remain, in their original order. The two \"Jump\" entries do
    // not clash, since the first has no source and is dropped.
    ASSERT_EQ(s.inputBindings.size(), 3u);
    EXPECT_EQ(s.inputBindings[0].name, "Jump");
    EXPECT_FALSE(s.inputBindings[0].axis);
    EXPECT_EQ(s.inputBindings[0].source, "Space");
    // This binding gives neither \"axis\" nor \"scale\", so it reads as a plain action with a
    // scale of 1.
    EXPECT_EQ(s.inputBindings[0].scale, 1.0f);
    EXPECT_EQ(s.inputBindings[1].name, "MoveForward");
    EXPECT_TRUE(s.inputBindings[1].axis);
    EXPECT_EQ(s.inputBindings[1].scale, -1.0f);
    EXPECT_EQ(s.inputBindings[2].name, "Look");
    EXPECT_EQ(s.inputBindings[2].scale, 0.5f);
    EXPECT_EQ(s.solverIterations, 12);
    ExpectMasks({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(s.aaMethod, 2);
    EXPECT_EQ(s.shadowQuality, 1);
    EXPECT_EQ(s.gravity, glm::vec3(0.0f, -20.0f, 1.5f));
}

// Each entry ends up as the low byte of its whole-number value. 256 gives 0, -1 gives 255, 3.9 is
// cut to 3, and -1.5 is cut to -1 and so gives 255. 18446744073709551615 has all 64 bits set,
// hence 255. 1e10 is 2^10 times 5^10, so its low byte is 0; clamping it to 32 bits first would
// have given 255.
TEST_F(ProjectReaderTest, CollisionMaskConversions) {
    ASSERT_TRUE(
        Read(R"({"settings": {"collisionMatrix": [256, true, false, -1, 3.9, -1.5, 18446744073709551615, 1e10]}})"));
    ExpectMasks({0, 1, 0, 255, 3, 255, 255, 0});
}

// Shapes the reader does not recognise leave the defaults and log nothing.
TEST_F(ProjectReaderTest, WrongShapesKeepDefaults) {
    // The collision matrix needs exactly 8 entries and gravity exactly 3, so one too few and one
    // too many are both tried, then values that are no array at all. Only the outer shape is
    // forgiven: a wrongly typed element inside a well-shaped array fails the read, as
    // MalformedDescriptorsFail shows.
    const char* cases[] = {
        R"({"settings": {"collisionMatrix": [0, 0, 0, 0, 0, 0, 0]}})",
        R"({"settings": {"collisionMatrix": [0, 0, 0, 0, 0, 0, 0, 0, 0]}})",
        R"({"settings": {"collisionMatrix": 7}})",
        R"({"settings": {"gravity": [0, -20]}})",
        R"({"settings": {"gravity": [0, -20, 0, 0]}})",
        R"({"settings": {"gravity": {"x": 1}}})",
        R"({"settings": {"inputBindings": {"name": "Jump", "source": "Space"}}})",
        R"({"settings": {"inputBindings": "Space"}})",
        R"({"settings": {"startupCommands": "stat.fps"}})",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        // The read as a whole still succeeds; only the setting with the unusable shape is passed
        // over.
        ASSERT_TRUE(Read(json));
        ExpectMasks(kDefaultMasks);
        EXPECT_EQ(desc.settings.gravity, glm::vec3(0.0f, -9.81f, 0.0f));
        EXPECT_TRUE(desc.settings.inputBindings.empty());
        EXPECT_TRUE(desc.settings.startupCommands.empty());
    }
    EXPECT_TRUE(log.Lines().empty());
}

// Fractions are cut toward zero (12.7 gives 12), booleans count as 0 or 1, and a negative value is
// stored as it is, with no check against the range of valid qualities.
TEST_F(ProjectReaderTest, IntegerSettingsFromOtherNumbers) {
    ASSERT_TRUE(Read(R"({"settings": {"solverIterations": 12.7, "aaMethod": true, "shadowQuality": -1}})"));
    EXPECT_EQ(desc.settings.solverIterations, 12);
    EXPECT_EQ(desc.settings.aaMethod, 1);
    EXPECT_EQ(desc.settings.shadowQuality, -1);
    // Fractions beyond the i32 range saturate instead of wrapping.
    ASSERT_TRUE(Read(R"({"settings": {"aaMethod": 1e12, "shadowQuality": -1e12}})"));
    // 1e12 is far above the largest 32-bit value, 2147483647, so the setting stops at that limit;
    // the negative one stops at the lower limit.
    EXPECT_EQ(desc.settings.aaMethod, INT32_MAX);
    EXPECT_EQ(desc.settings.shadowQuality, INT32_MIN);
}

// Text that is not JSON, or a key of the wrong JSON type, fails the read with
// one error line carrying the library's message.
TEST_F(ProjectReaderTest, MalformedDescriptorsFail) {
    // The first cases are refused as JSON text, including a trailing comma and a comment, which
    // the parser does not allow. Next come documents whose root is no object, then keys of the
    // wrong type. The last, 1e999, is valid JSON grammar but too large for a double.
    const char* cases[] = {
        "",
        "{\"name\": ",
        "{\"name\": \"a\",}",
        "// comment\n{}",
        "[1, 2]",
        "\"just a string\"",
        R"({"name": 5})",
        R"({"engineVersion": null})",
        R"({"recentScenes": ["a", 5]})",
        R"({"recentScenes": "a"})",
        R"({"settings": []})",
        R"({"settings": 5})",
        R"({"settings": {"version": 3}})",
        R"({"settings": {"gameModule": false}})",
        R"({"settings": {"solverIterations": "6"}})",
        R"({"settings": {"inputBindings": [5]}})",
        R"({"settings": {"inputBindings": [{"name": "Jump", "source": "Space", "axis": 1}]}})",
        R"({"settings": {"inputBindings": [{"name": "Jump", "source": "Space", "scale": "x"}]}})",
        R"({"settings": {"collisionMatrix": [1, 2, 3, 4, 5, 6, 7, "8"]}})",
        R"({"settings": {"gravity": [0, "down", 0]}})",
        R"({"settings": {"gravity": [0, 1e999, 0]}})",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        // Cleared for each case, so that the count of one line below belongs to this text alone.
        log.Clear();
        EXPECT_FALSE(Read(json));
        // An ASSERT, because the next line indexes the first entry and must not run on an empty
        // log.
        ASSERT_EQ(log.Lines().size(), 1u);
        const test::LogCapture::Line& line = log.Lines()[0];
        EXPECT_EQ(line.level, core::LogLevel::Error);
        EXPECT_EQ(line.category, "Editor");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The rest of the message is the JSON library's own wording and is left open.
        EXPECT_EQ(line.message.rfind("Failed to parse project file: [json.exception.", 0), 0u) << line.message;
    }
}

// Absence is told apart from damage by the log: both return false, but only a file that exists and
// cannot be parsed gets an error line.
TEST_F(ProjectReaderTest, MissingFileFailsSilently) {
    EXPECT_FALSE(ReadProjectFile(ProjectManager::Get(), dir / "absent.kavoproj", desc));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ProjectReaderTest, ReadsFromAMountedPak) {
    core::PakWriter pak;
    const std::string json = R"({"name": "Packed", "settings": {"gameModule": "OrlithHold"}})";
    // The VFS is reached through one shared instance, so the entry sits under a folder name that
    // no other test here uses.
    pak.AddBytes("packed_project_test/Packed.kavoproj", std::vector<std::uint8_t>(json.begin(), json.end()));
    ASSERT_TRUE(pak.Write(dir / "game.pak"));
    ASSERT_TRUE(core::VFS::Get().MountPak(dir / "game.pak"));
    ASSERT_TRUE(ReadProjectFile(ProjectManager::Get(), "packed_project_test/Packed.kavoproj", desc));
    EXPECT_EQ(desc.name, "Packed");
    EXPECT_EQ(desc.settings.gameModule, "OrlithHold");
    // The directory is cut from the path as it was passed in, so for a packed project it is a
    // folder inside the pak, not one on disk.
    EXPECT_EQ(desc.directory, "packed_project_test");
}

TEST(ProjectDirectoryOfTest, DirectoryPartOfThePath) {
    // Both slashes and backslashes separate. A bare file name gives an empty directory, and
    // doubled separators before the name are all dropped, so \"a/b//c.kavoproj\" gives \"a/b\". A
    // file directly under the root keeps \"/\", since dropping that too would turn an absolute
    // path into an empty one.
    const std::pair<const char*, const char*> cases[] = {
        {"test.kavoproj", ""},        {"p/test.kavoproj", "p"}, {"a/b//c.kavoproj", "a/b"},
        {"a\\b\\c.kavoproj", "a\\b"}, {"/x.kavoproj", "/"},     {"/home/u/g/x.kavoproj", "/home/u/g"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(ProjectDirectoryOf(path), expected) << path;
    }
}

}  // namespace
}  // namespace kavo::scene
