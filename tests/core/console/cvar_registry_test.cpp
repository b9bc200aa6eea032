/*
 * Checks how console variables are found by name, parsed from text and overridden from the command
 * line. Plain lookup runs on a local registry, but the override case needs the process-wide one,
 * because ApplyConfigToCVars is given no registry to work on. That case hands the shared registry
 * pointers to stack variables, so it must unregister them before it returns.
 */
#include "engine/core/console/cvar_registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/command_line.h"
#include "engine/core/console/ini_file.h"
#include "engine/core/console/typed_cvar.h"
#include "tests/common/log_capture.h"
#include "tests/core/command_line_args.h"

namespace kavo::core {
namespace {

TEST(CVarRegistryTest, RegisterFindReplaceUnregister) {
    CVarRegistry registry;
    IntCVar a(1);
    IntCVar b(2);
    EXPECT_EQ(registry.Find("r.a"), nullptr);
    registry.Register("r.a", &a);
    // A null pointer must add no entry, which the size of 1 below confirms.
    registry.Register("r.null", nullptr);
    EXPECT_EQ(registry.Find("r.a"), &a);
    EXPECT_EQ(registry.Find("R.A"), nullptr);  // case-sensitive
    EXPECT_EQ(registry.Find("r.null"), nullptr);
    registry.Register("r.a", &b);
    EXPECT_EQ(registry.Find("r.a"), &b);
    EXPECT_EQ(registry.GetAll().size(), 1u);
    registry.Unregister("r.a");
    // The second call names an entry that is already gone and must do nothing.
    registry.Unregister("r.a");
    EXPECT_TRUE(registry.GetAll().empty());
}

TEST(CVarRegistryTest, TypedCVarsParseWholeTextOnly) {
    struct Case {
        CVar* cvar;
        const char* text;
        bool accepted;
        const char* after;
    };
    IntCVar i(7);
    FloatCVar f(0.5f);
    BoolCVar b(false);
    StringCVar s("x");
    // The rows run in order on shared variables, so a refused text is expected to leave the value
    // of the last accepted row. After "-3" is taken, "12abc" is refused as a whole instead of
    // storing 12, and the variable still reads "-3".
    const Case cases[] = {
        {&i, "42", true, "42"},
        {&i, "-3", true, "-3"},
        {&i, "12abc", false, "-3"},
        {&i, "", false, "-3"},
        {&i, "99999999999", false, "-3"},
        {&i, " 1", false, "-3"},
        {&f, "1.25", true, "1.25"},
        {&f, "nan", false, "1.25"},
        {&f, "1e99", false, "1.25"},
        {&f, "1.5x", false, "1.25"},
        {&b, "true", true, "1"},
        {&b, "0", true, "0"},
        {&b, "yes", false, "0"},
        {&s, "any text", true, "any text"},
        {&s, "", true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cvar->SetFromString(c.text), c.accepted) << c.text;
        EXPECT_EQ(c.cvar->ToString(), c.after) << c.text;
    }
}

TEST(CVarRegistryTest, CommandLineOverridesWinOverIniAndLog) {
    test::LogCapture capture;
    CVarRegistry& registry = CVarRegistry::Get();
    IntCVar vsync(1);
    IntCVar width(800);
    IntCVar height(600);
    registry.Register("video.vsync", &vsync);
    registry.Register("video.width", &width);
    registry.Register("video.height", &height);

    // The INI values must go in first for the override to show: vsync goes 1, 0, 1, while width
    // goes 800, 1024 and stays there because "wide" is no integer.
    ApplyConfigToCVars({{"video.vsync", "0"}, {"video.width", "1024"}});
    registry.ApplyCommandLine(ParseArgs({"--video.vsync=1", "--video.width=wide", "--video.height", "--other=5"}));

    EXPECT_EQ(vsync.Value(), 1);
    EXPECT_EQ(width.Value(), 1024);  // refused text keeps the INI value
    EXPECT_EQ(height.Value(), 600);  // a flag without value is no option
    EXPECT_TRUE(capture.Has("CVar 'video.vsync' set to '1' from command line"));
    EXPECT_TRUE(capture.Has("Failed to parse command line value for CVar 'video.width'"));
    // Two lines in total also prove that the INI step, the option without a value and the
    // unregistered "other" log nothing.
    ASSERT_EQ(capture.Lines().size(), 2u);
    for (const auto& line : capture.Lines()) {
        EXPECT_EQ(line.category, "Config");
        EXPECT_EQ(line.level, line.message.starts_with("Failed") ? LogLevel::Warning : LogLevel::Info);
    }
    // The registry outlives this test and the variables do not, so leaving them registered would
    // give later tests dangling pointers.
    registry.Unregister("video.vsync");
    registry.Unregister("video.width");
    registry.Unregister("video.height");
}

TEST(CVarRegistryTest, NothingRegisteredMeansCommandLineChangesNothing) {
    test::LogCapture capture;
    CVarRegistry registry;
    registry.ApplyCommandLine(ParseArgs({"--video.vsync=1", "--x=y"}));
    EXPECT_TRUE(capture.Lines().empty());
}

}  // namespace
}  // namespace kavo::core
