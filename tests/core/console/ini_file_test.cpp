/*
 * Checks the path of a setting from INI text to a console variable. ParseIniText and ParseIniFile
 * fill a flat map whose keys are "section.key", ApplyConfigToCVars copies its entries into
 * registered variables, and LoadEngineConfig runs the whole chain and then applies the command
 * line. The last two work on the process-wide registry, so each test using them removes its stack
 * variables at the end.
 */
#include "engine/core/console/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/command_line.h"
#include "engine/core/console/cvar_registry.h"
#include "engine/core/console/typed_cvar.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

// The text is a std::string because one case holds a nul byte, which would cut a C string short.
struct IniCase {
    const char* label;
    std::string text;
    IniMap expected;
};

TEST(IniFileTest, ParsesLinesByTheGrammar) {
    // Lines that open no section are split at the first '='. "[open=1" lacks its closing bracket,
    // so it becomes key "[open" with value "1". A BOM before "[video]" means the line does not
    // start with a bracket, and having no '=' it is dropped, which leaves vsync without a section
    // prefix.
    const IniCase cases[] = {
        {"last value wins in a section", "[video]\nvsync = 1\nvsync=0\n", {{"video.vsync", "0"}}},
        {"trimmed key, value keeps inner '='", "  key  =  a = b  \n", {{"key", "a = b"}}},
        {"comments, blanks and lines without '='", "; c\n# c\n\n \t \nnoequals\n", {}},
        {"comment only at line start", "k = v # not a comment\n", {{"k", "v # not a comment"}}},
        {"empty value and empty key", "k =\n=top\n[s]\n=inner\n", {{"k", ""}, {"", "top"}, {"s.", "inner"}}},
        {"CRLF like LF, last line without LF", "[a]\r\nx=1\r\ny = 2", {{"a.x", "1"}, {"a.y", "2"}}},
        {"section containing '=' and spaces", "[a=b]\nk=1\n[ sp ]\nk=2\n", {{"a=b.k", "1"}, {" sp .k", "2"}}},
        {"unclosed bracket is a key line", "[open=1\n", {{"[open", "1"}}},
        {"empty brackets reset the section", "[s]\n[]\nk=1\n", {{"k", "1"}}},
        {"BOM keeps the section from opening", "\xEF\xBB\xBF[video]\nvsync=1\n", {{"vsync", "1"}}},
        {"letter case kept", "[Video]\nVSync=On\n", {{"Video.VSync", "On"}}},
        {"lone brackets and equals", "[\n]\n=\n", {{"", ""}}},
        {"nul bytes and high bytes survive", std::string("k=\0\xff", 4) + "\n", {{"k", std::string("\0\xff", 2)}}},
    };
    for (const IniCase& c : cases) {
        // The stale entry shows that parsing replaces the map's content instead of adding to it.
        IniMap map{{"stale", "x"}};
        ParseIniText(map, c.text);
        EXPECT_EQ(map, c.expected) << c.label;
    }
}

TEST(IniFileTest, FileReadAndMissingFile) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "Config/engine.ini", "[r]\nscale=0.5\n");
    IniMap map{{"stale", "x"}};
    EXPECT_TRUE(ParseIniFile(map, dir / "Config/engine.ini"));
    EXPECT_EQ(map, (IniMap{{"r.scale", "0.5"}}));

    // A failed read must clear the map too, so the caller cannot mistake the previous file's
    // values for new ones.
    EXPECT_FALSE(ParseIniFile(map, dir / "Config/missing.ini"));
    EXPECT_TRUE(map.empty());

    test::WriteTestFile(dir.Path() / "empty.ini", "");
    map = {{"stale", "x"}};
    // An empty file counts as read, unlike a missing one, though both leave the map empty.
    EXPECT_TRUE(ParseIniFile(map, dir / "empty.ini"));
    EXPECT_TRUE(map.empty());
}

TEST(IniFileTest, HugeLinesAndManyEntriesDoNotBreakParsing) {
    // One value of 1,048,576 digits is followed by 2000 short keys, k0 to k1999, giving 2001
    // entries in all. The last key shows that parsing carries on correctly after the huge line.
    std::string text = "[s]\nlong=" + std::string(1 << 20, '9') + "\n";
    for (int i = 0; i < 2000; ++i) {
        text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    IniMap map;
    ParseIniText(map, text);
    EXPECT_EQ(map.size(), 2001u);
    EXPECT_EQ(map["s.long"].size(), 1u << 20);
    EXPECT_EQ(map["s.k1999"], "1999");
}

TEST(IniFileTest, ApplyConfigSetsOnlyRegisteredCVarsAndIgnoresRefusals) {
    IntCVar vsync(1);
    IntCVar width(800);
    CVarRegistry& registry = CVarRegistry::Get();
    registry.Register("video.vsync", &vsync);
    registry.Register("video.width", &width);
    // Vsync takes 0, width keeps 800 because "wide" does not parse, and the unknown name is
    // skipped.
    ApplyConfigToCVars({{"video.vsync", "0"}, {"video.width", "wide"}, {"video.unknown", "1"}});
    EXPECT_EQ(vsync.Value(), 0);
    EXPECT_EQ(width.Value(), 800);
    registry.Unregister("video.vsync");
    registry.Unregister("video.width");
}

TEST(IniFileTest, LoadEngineConfigReadsFileThenCommandLine) {
    test::LogCapture capture;
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "Config/engine.ini", "[video]\nvsync=0\nwidth=1024\n");
    IntCVar vsync(1);
    IntCVar width(800);
    CVarRegistry& registry = CVarRegistry::Get();
    registry.Register("video.vsync", &vsync);
    registry.Register("video.width", &width);
    CommandLine cl;
    const char* argv[] = {"KavoEngine", "--video.width=1920"};
    // The count includes the program name in argv[0], so the only option is the second element.
    cl.Parse(2, argv);

    EXPECT_TRUE(LoadEngineConfig(dir.Str(), cl));
    EXPECT_EQ(vsync.Value(), 0);
    // Width passes from 800 to 1024 by the file and then to 1920 by the command line; the reverse
    // order would end at 1024.
    EXPECT_EQ(width.Value(), 1920);
    EXPECT_TRUE(capture.Has("Loaded config from: " + (dir / "Config/engine.ini")));

    // No file: no "Loaded config" line, but the command line still applies.
    capture.Clear();
    // Moving width away from 1920 makes sure the check below sees a fresh override and not the
    // value left by the first load.
    width.SetValue(1);
    EXPECT_FALSE(LoadEngineConfig(dir / "elsewhere", cl));
    EXPECT_EQ(width.Value(), 1920);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].message, "CVar 'video.width' set to '1920' from command line");
    // Both variables are about to go out of scope while the shared registry lives on.
    registry.Unregister("video.vsync");
    registry.Unregister("video.width");
}

}  // namespace
}  // namespace kavo::core
