// The packaged folder's launcher and desktop entry.

#include "engine/tools/package/package_launcher.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

// Compares the generated launcher script and desktop entry with their exact text, then lets a real
// shell run a script to show that the quoting holds. File names are chosen to contain spaces,
// quotes and dollar signs, which break a value that is not quoted correctly.
TEST(PackageLauncher, ScriptText) {
    EXPECT_EQ(tools::LauncherScript("Showcase", "projects/Showcase/Showcase.kavoproj", "Showcase.pak"),
              "#!/bin/sh\n"
              "cd \"$(dirname \"$0\")\" || exit 1\n"
              "exec ./'Showcase' --game --project='projects/Showcase/Showcase.kavoproj' --pak='Showcase.pak' \"$@\"\n");
    // Inside single quotes the shell leaves everything alone except the quote itself. That one is
    // written by closing the quotes, adding an escaped quote and opening them again; an empty
    // value still needs a pair to remain an argument.
    const std::pair<const char*, const char*> quotes[] = {
        {"plain", "'plain'"}, {"", "''"}, {"it's", "'it'\\''s'"}, {"a b$c`d\"e", "'a b$c`d\"e'"}};
    for (const auto& [text, quoted] : quotes) {
        EXPECT_EQ(tools::ShellQuote(text), quoted) << text;
    }
}

// The script, run by the shell from another folder, starts the program in
// its own folder with every value as one argument, and passes its own on.
TEST(PackageLauncher, RunsTheProgramWithQuotedValuesFromItsFolder) {
    TempDir dir;
    const fs::path folder = dir.Path() / "my game's \"folder\"";
    fs::create_directories(folder);
    // Unquoted, the shell would split this name at the space and replace $x.
    const std::string program = "Game $x";
    // This program prints its working folder and each argument in brackets, so a value that was
    // split or altered shows up in the output.
    ASSERT_TRUE(tools::WriteExecutableScript((folder / program).string(),
                                             "#!/bin/sh\npwd\nfor a in \"$@\"; do echo \"[$a]\"; done\n"));
    const fs::path launcher = folder / "run.sh";
    ASSERT_TRUE(
        tools::WriteExecutableScript(launcher.string(), tools::LauncherScript(program, "a b/it's.kavoproj", "it's.pak")));
    EXPECT_EQ(fs::status(launcher).permissions(), fs::perms(0755));

    // Started from the parent folder, so the first printed line proves that the script changed to
    // its own. The caller's arguments must come after the launcher's.
    const ProcessResult r = RunProcess(launcher, {"--frames=2", "two words"}, {.workingDir = dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, fs::canonical(folder).string() +
                         "\n[--game]\n[--project=a b/it's.kavoproj]\n[--pak=it's.pak]\n[--frames=2]\n[two words]\n");
}

TEST(PackageLauncher, DesktopEntryQuotesTheLauncher) {
    // Exec is escaped twice: a quote gets a backslash as part of a quoted argument, and that
    // backslash is doubled as part of the entry's text. A percent sign is doubled because it would
    // start a field code. Icon is plain text, so only its backslash is doubled.
    EXPECT_EQ(tools::DesktopEntry("Showcase", "/opt/my \"games\"/50%/run.sh", "/opt/g\\x/Showcase.png"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Showcase\n"
              "Exec=\"/opt/my \\\\\"games\\\\\"/50%%/run.sh\"\n"
              "Icon=/opt/g\\\\x/Showcase.png\n"
              "Terminal=false\n"
              "Categories=Game;\n");
}

}  // namespace
}  // namespace kavo::test
