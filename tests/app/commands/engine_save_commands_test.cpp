// The save and load commands and the save/load screen in whole-program runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

// Pixels of a capture, in its own pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// Where a 1280x720 capture of the load screen shows the time of slot 3.
constexpr PixelRect kSlotTimeRect{640, 236, 160, 22};

void BlankRect(RgbaImage& image, const PixelRect& r) {
    for (int y = r.y; y < r.y + r.h && y < image.height; ++y) {
        for (int x = r.x; x < r.x + r.w && x < image.width; ++x) {
            std::fill_n(&image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4], 4, std::uint8_t{0});
        }
    }
}

// Every "--exec: <command> -> <reply>" line must appear, in order.
void ExpectReplies(const std::string& log, std::initializer_list<const char*> lines) {
    std::size_t pos = 0;
    for (const char* line : lines) {
        const std::size_t found = log.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        pos = found;
    }
}

TEST(EngineSaveCommandsTest, HeadlessCommandsSaveListLoadAndDelete) {
    EngineInstall install;
    const ProcessResult r = install.Run(
        {"--headless", "--frames=1", "--exec=save;save a;saves;load a;savedel a;savedel a;screen.saveload;save ../x"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectReplies(install.ReadLog(), {"[App] --exec: save -> usage: save <slot>\n",
                                      "[App] --exec: save a -> saved 'a' (0 entities)\n",
                                      "[App] --exec: saves -> save slots: a\n",
                                      "[App] --exec: load a -> loaded 'a' (0 entities)\n",
                                      "[App] --exec: savedel a -> deleted 'a'\n",
                                      "[App] --exec: savedel a -> no such save: a\n",
                                      "[App] --exec: screen.saveload -> no screen manager (render-test/headless?)\n",
                                      "[App] --exec: save ../x -> save failed: ../x\n"});
    EXPECT_FALSE(std::filesystem::exists(install.Dir() / "Saved" / "x.sav"));

    // Only the save that succeeded is reported to telemetry, flushed at shutdown.
    std::string events;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(install.Dir() / "Saved")) {
        if (entry.path().filename() == "events.ndjson") {
            events += ReadTestFile(entry.path());
        }
    }
    std::size_t commits = 0;
    for (std::size_t at = events.find("\"save.commit\""); at != std::string::npos;
         at = events.find("\"save.commit\"", at + 1)) {
        ++commits;
    }
    EXPECT_EQ(commits, 1u) << events;
    EXPECT_NE(events.find(R"("properties":{"kind":"named","name":"a"})"), std::string::npos) << events;
}

// Replies say what went wrong: a damaged save is no "no such save", a save
// the folder will not let go of is no missing one, and `saves` lists what
// `load` and `savedel` take, long names in full.
TEST(EngineSaveCommandsTest, RepliesSayWhatWentWrong) {
    EngineInstall install;
    const std::filesystem::path games = install.Dir() / "Saved" / "SaveGames";
    const std::string longName(70, 'n');
    WriteTestFile(games / "trunc.sav", "{\"entities\": [{\"Transform\": {");
    WriteTestFile(games / "notes.json", "{\"entities\": []}");
    WriteTestFile(games / (longName + ".sav"), "{\"entities\": [], \"version\": 2}");
    ProcessResult r = install.Run({"--headless", "--frames=1",
                                   "--exec=saves;load trunc;load nothere;load " + longName + ";savedel " + longName});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string log = install.ReadLog();
    const std::size_t listed = log.find("[App] --exec: saves -> save slots: ");
    ASSERT_NE(listed, std::string::npos) << log;
    const std::string slots = log.substr(listed, log.find('\n', listed) - listed);
    EXPECT_NE(slots.find(" " + longName), std::string::npos) << slots;
    EXPECT_NE(slots.find(" trunc"), std::string::npos) << slots;
    EXPECT_EQ(slots.find("notes"), std::string::npos) << slots;
    ExpectReplies(log, {"[App] --exec: load trunc -> load failed (the save is damaged): trunc\n",
                        "[App] --exec: load nothere -> load failed (no such save?): nothere\n",
                        ("[App] --exec: load " + longName + " -> loaded '" + longName + "' (0 entities)\n").c_str(),
                        ("[App] --exec: savedel " + longName + " -> deleted '" + longName + "'\n").c_str()});

    // A read-only save folder (as an unprivileged user when run as root):
    // the delete is refused and the save stays.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(install.Dir())) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
    }
    std::filesystem::permissions(install.Dir(), std::filesystem::perms::all);
    std::filesystem::permissions(games, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                            std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                            std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    r = install.Run({"--headless", "--frames=1", "--exec=savedel trunc"},
                    {.runAsUser = ::geteuid() == 0 ? 65534 : -1});
    std::filesystem::permissions(games, std::filesystem::perms::owner_all);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    log = install.ReadLog();
    ExpectReplies(log, {"[App] --exec: savedel trunc -> delete failed: trunc (Permission denied)\n"});
    EXPECT_TRUE(std::filesystem::exists(games / "trunc.sav"));
}

// How many times a text occurs in another.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Two engines save one slot many times at once, each with a world of its own
// size: every save of each succeeds and says its own count, the slot ends
// whole with one of the two worlds, and no temporary file is left behind.
TEST(EngineSaveCommandsTest, TwoEnginesSavingOneSlotEachReportWhatTheyWrote) {
    constexpr int kSaves = 150;
    EngineInstall first;
    EngineInstall second;
    TempDir shared;
    for (const EngineInstall* install : {&first, &second}) {
        std::filesystem::create_directories(install->Dir() / "Saved");
        std::filesystem::create_directory_symlink(shared.Path(), install->Dir() / "Saved/SaveGames");
    }
    const auto commands = [](int entities) {
        std::string exec = "--exec=";
        for (int i = 0; i < entities; ++i) {
            exec += "create_entity;";
        }
        for (int i = 0; i < kSaves; ++i) {
            exec += "save s;";
        }
        return exec;
    };
    ProcessResult results[2];
    std::thread other([&] { results[1] = second.Run({"--headless", "--frames=1", commands(7)}); });
    results[0] = first.Run({"--headless", "--frames=1", commands(3)});
    other.join();
    const std::string logs[2] = {first.ReadLog(), second.ReadLog()};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(results[i].exitCode, 0) << results[i].err;
        const std::string own = i == 0 ? "saved 's' (3 entities)" : "saved 's' (7 entities)";
        EXPECT_EQ(Count(logs[i], "--exec: save s -> " + own + "\n"), static_cast<std::size_t>(kSaves)) << logs[i];
        EXPECT_EQ(Count(logs[i], "save failed"), 0u) << logs[i];
    }
    const std::string slot = ReadTestFile(shared.Path() / "s.sav");
    const std::size_t entities = Count(slot, "\"Transform\"");
    EXPECT_TRUE(entities == 3 || entities == 7) << slot;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(shared.Path())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"s.sav"});
}

// Every name whose "<name>.sav" fits a file name saves, and loads back; one
// byte more is refused as too long. A leftover "<slot>.sav.tmp", file or
// folder, never blocks its slot.
TEST(EngineSaveCommandsTest, NamesUpToTheLimitSaveAndLeftoversNeverBlock) {
    EngineInstall install;
    std::filesystem::create_directories(install.Dir() / "Saved/SaveGames/blocked.sav.tmp");
    WriteTestFile(install.Dir() / "Saved/SaveGames/kept.sav.tmp", "half a save");
    const std::string longest(251, 'n');
    const std::string tooLong(252, 'n');
    const std::string under(236, 'u');
    const ProcessResult r = install.Run({"--headless", "--frames=1",
                                         "--exec=create_entity;save " + longest + ";load " + longest + ";save " + under +
                                             ";save " + tooLong + ";save blocked;save kept"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectReplies(install.ReadLog(), {"-> save failed: name too long (252 bytes, at most 251)\n",
                                      "[App] --exec: save blocked -> saved 'blocked' (1 entities)\n",
                                      "[App] --exec: save kept -> saved 'kept' (1 entities)\n"});
    const std::string log = install.ReadLog();
    EXPECT_NE(log.find("--exec: save " + longest + " -> saved '" + longest + "' (1 entities)\n"), std::string::npos);
    EXPECT_NE(log.find("--exec: load " + longest + " -> loaded '" + longest + "' (1 entities)\n"), std::string::npos);
    EXPECT_NE(log.find("--exec: save " + under + " -> saved '" + under + "' (1 entities)\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(install.Dir() / "Saved/SaveGames" / (longest + ".sav")));
    EXPECT_TRUE(std::filesystem::is_regular_file(install.Dir() / "Saved/SaveGames/blocked.sav"));
}

TEST(EngineSaveCommandsTest, LoadScreenListsTheSaveInItsSlot) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    TempDir dir;
    const ProcessResult r =
        install.Run({"--exec=save slot2;screen.saveload;screen.saveload SAVE;screen.saveload save;screen.saveload load",
                     "--frames=30", "--mobile-tier=off", "--screenshot=" + (dir / "saves.png")},
                    {.timeoutMs = 240000, .extraEnv = {kValidationLayerEnv}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    ExpectReplies(log, {"[App] --exec: save slot2 -> saved 'slot2' (0 entities)\n",
                        "[App] SaveLoadScreen: entered (mode=Load)\n",
                        "[App] --exec: screen.saveload -> opened save/load (mode=load)\n",
                        // Only the exact word "save" saves; the screen stays stacked once.
                        "[App] --exec: screen.saveload SAVE -> opened save/load (mode=load)\n",
                        "[App] --exec: screen.saveload save -> opened save/load (mode=save)\n",
                        "[App] --exec: screen.saveload load -> opened save/load (mode=load)\n",
                        "[App] --screenshot: wrote "});
    ExpectValidationClean(log);

    // The slot's time is the time of the run: its text is left out of the comparison.
    const std::filesystem::path baselinePath =
        std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/app/baselines/save_load_screen.png";
    ASSERT_TRUE(CompareWithBaseline(dir / "saves.png", baselinePath, 8).sameSize) << "baseline missing";
    RgbaImage capture = LoadPng(dir / "saves.png");
    RgbaImage baseline = LoadPng(baselinePath);
    int timePixels = 0;
    for (int y = kSlotTimeRect.y; y < kSlotTimeRect.y + kSlotTimeRect.h; ++y) {
        for (int x = kSlotTimeRect.x; x < kSlotTimeRect.x + kSlotTimeRect.w; ++x) {
            timePixels += capture.pixels[(static_cast<std::size_t>(y) * capture.width + x) * 4] > 80 ? 1 : 0;
        }
    }
    EXPECT_GT(timePixels, 20) << "the slot's time is shown";
    for (RgbaImage* image : {&capture, &baseline}) {
        BlankRect(*image, kSlotTimeRect);
    }
    const ImageDifference diff = CompareImages(capture, baseline, 8);
    EXPECT_TRUE(diff.Matches()) << diff.Describe();
}

}  // namespace
}  // namespace kavo::test
