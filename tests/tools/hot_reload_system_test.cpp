/*
 * Exercises the hot-reload system against real files in a temporary folder, on a clock that moves
 * only when a test sets it. A test registers a folder, writes below it, and polls: one poll
 * collects the changes, and a later one, once the file has been quiet for half a second, runs the
 * callback. The callbacks append to one shared list, so its contents show who was called, for
 * which path and in what order. Registration has to come before the write, since the system
 * reports changes and not files already present. The last test checks the extension rule alone,
 * without a system.
 */
#include "engine/tools/hot_reload_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::asset {
namespace {

namespace fs = std::filesystem;

// A hot-reload system on a clock the test moves by hand, and what its
// callbacks received.
class HotReloadTest : public ::testing::Test {
protected:
    // The tag tells registrations apart in the shared list: Recorder("s") turns a change of
    // /t/a.frag into "s:/t/a.frag". The callback holds the fixture's address, so it must not run
    // after the fixture is gone.
    HotReloadSystem::ReloadCallback Recorder(const std::string& tag) {
        return [this, tag](const std::string& path) { reloads.push_back(tag + ":" + path); };
    }
    // Writes the file whole (one close-after-write change) at the given time
    // and lets the system collect the change.
    void SaveAt(double time, const std::string& path, const std::string& text = "x") {
        // The clock moves before the poll, so the change is collected at this time.
        now = time;
        // The unnamed stream closes at the end of this statement, so the finished write is already
        // there for the poll below to find.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        system.Poll();
    }
    void PollAt(double time) {
        now = time;
        system.Poll();
    }
    std::string Shaders() const { return dir / "shaders"; }

    test::TempDir dir;
    test::LogCapture log;
    double now = 0.0;
    // The system reads the fixture's clock at each call, so assigning to it replaces real waiting.
    // The clock is declared first and therefore outlives the system.
    HotReloadSystem system{[this] { return now; }};
    std::vector<std::string> reloads;

    void SetUp() override { fs::create_directories(Shaders()); }
};

TEST_F(HotReloadTest, RapidSavesCoalesceIntoOneReloadAfterHalfASecondOfQuiet) {
    system.WatchDirectory(Shaders(), {".vert", ".frag", ".glsl", ".comp"}, Recorder("s"));
    EXPECT_TRUE(log.Has("Hot-reload: watching '" + Shaders() + "' for 4 extensions"));
    const std::string file = Shaders() + "/lit.frag";
    for (int i = 0; i < 5; ++i) {
        SaveAt(0.075 * i, file, std::to_string(i));  // five saves within 0.3 s
    }
    EXPECT_EQ(system.GetPendingCount(), 1u);
    // This is 0.49 s after the last save but 0.79 s after the first, so a delay counted from the
    // first save would already have fired.
    PollAt(0.79);
    EXPECT_TRUE(reloads.empty());
    PollAt(0.8);  // 0.5 s after the last save
    EXPECT_EQ(reloads, std::vector<std::string>{"s:" + file});
    EXPECT_TRUE(log.Has("Hot-reload: reloading '" + file + "'"));
    PollAt(5.0);
    EXPECT_EQ(reloads.size(), 1u);
}

TEST_F(HotReloadTest, FilesReloadOnOnePollInTheOrderTheyFirstChanged) {
    system.WatchDirectory(Shaders(), {".vert", ".frag"}, Recorder("s"));
    now = 1.0;
    std::ofstream(Shaders() + "/b.vert") << "b";
    std::ofstream(Shaders() + "/a.frag") << "a";
    // No poll separates the three writes. The second write of b.vert must not move it behind
    // a.frag, so the expected order is neither alphabetical nor by latest change.
    std::ofstream(Shaders() + "/b.vert") << "b again";
    system.Poll();
    PollAt(1.5);
    EXPECT_EQ(reloads, (std::vector<std::string>{"s:" + Shaders() + "/b.vert", "s:" + Shaders() + "/a.frag"}));
}

TEST_F(HotReloadTest, IgnoredChangesReloadNothing) {
    // Written before the watch exists, so only its removal further down can be noticed, and a
    // removal must not reload.
    std::ofstream(Shaders() + "/old.frag") << "old";
    fs::create_directories(dir / "empty");
    system.WatchDirectory(Shaders(), {".vert", ".frag"}, Recorder("s"));
    system.WatchDirectory(dir / "empty", {}, Recorder("empty"));       // an empty extension list
    system.WatchDirectory(dir / "missing", {".frag"}, Recorder("m"));  // cannot be watched: logged, never reports
    SaveAt(0.0, dir / "empty/a.frag");
    // Extensions match by exact case: .VERT is not .vert.
    SaveAt(0.0, Shaders() + "/shader.VERT");
    SaveAt(0.0, Shaders() + "/notes.txt");
    SaveAt(0.0, Shaders() + "/.frag");  // no extension: the only dot leads the name
    fs::remove(Shaders() + "/old.frag");
    system.Poll();
    PollAt(10.0);
    EXPECT_TRUE(reloads.empty());
    EXPECT_EQ(system.GetPendingCount(), 0u);
    EXPECT_TRUE(log.Has("Hot-reload: watching '" + dir / "empty" + "' for 0 extensions"));
    EXPECT_TRUE(log.Has("Hot-reload: watching '" + dir / "missing" + "' for 1 extensions"));
}

TEST_F(HotReloadTest, FileMovedInCountsAsAdded) {
    fs::create_directories(dir / "outside");
    std::ofstream(dir / "outside/new.frag") << "x";
    system.WatchDirectory(Shaders(), {".frag"}, Recorder("s"));
    now = 2.0;
    // Nothing is written inside the watched folder here, so the move alone has to count as a
    // change.
    fs::rename(dir / "outside/new.frag", Shaders() + "/moved.frag");
    system.Poll();
    PollAt(2.5);
    EXPECT_EQ(reloads, std::vector<std::string>{"s:" + Shaders() + "/moved.frag"});
}

TEST_F(HotReloadTest, RegisteringAgainReplacesExtensionsAndCallbackAndWatchesOnce) {
    system.WatchDirectory(Shaders(), {".frag"}, Recorder("first"));
    system.WatchDirectory(Shaders(), {".vert"}, Recorder("second"));
    SaveAt(0.0, Shaders() + "/a.frag");
    SaveAt(0.0, Shaders() + "/b.vert");
    PollAt(1.0);
    EXPECT_EQ(reloads, std::vector<std::string>{"second:" + Shaders() + "/b.vert"});
}

// The watch that reported a change claims it, whatever the other registered
// directories are called.
TEST_F(HotReloadTest, ChangeBelowADirectoryWhoseNameExtendsAnotherIsNotLost) {
    fs::create_directories(dir / "assets");
    fs::create_directories(dir / "assets2");
    system.WatchDirectory(dir / "assets", {".png"}, Recorder("assets"));
    system.WatchDirectory(dir / "assets2", {".frag"}, Recorder("assets2"));
    // A bare prefix test would hand this file to "assets", whose list lacks .frag, and the change
    // would be dropped.
    SaveAt(0.0, dir / "assets2/x.frag");
    SaveAt(0.0, dir / "assets/y.png");
    PollAt(1.0);
    EXPECT_EQ(reloads,
              (std::vector<std::string>{"assets2:" + dir / "assets2/x.frag", "assets:" + dir / "assets/y.png"}));
}

TEST_F(HotReloadTest, EmptyCallbackIsRefused) {
    system.WatchDirectory(Shaders(), {".frag"}, {});
    EXPECT_TRUE(log.Has("Hot-reload: refusing to watch '" + Shaders() + "' without a reload callback"));
    EXPECT_FALSE(log.Contains("Hot-reload: watching"));
    SaveAt(0.0, Shaders() + "/a.frag");
    PollAt(1.0);  // nothing registered, nothing pending, nothing called
    EXPECT_EQ(system.GetPendingCount(), 0u);
}

TEST(ReloadExtensionTest, LastComponentCutAtTheFirstColon) {
    struct Case {
        const char* path;
        const char* extension;
    };
    // The dot that counts is the last one in the name, unless it leads the name: "..frag" gives
    // ".frag", while ".hidden" and the special name ".." give nothing. The colon cut comes first,
    // so "lit:x.frag" shrinks to "lit" and has no extension.
    const Case cases[] = {
        {"shaders/lit.frag", ".frag"},
        {"shaders/a.b.comp", ".comp"},
        {"dir.with.dots/name", ""},
        {"win\\dir\\x.vert", ".vert"},
        {"shaders/lit.frag:stream", ".frag"},
        {"shaders/lit:x.frag", ""},
        {"shaders/.hidden", ""},
        {"shaders/..frag", ".frag"},
        {"shaders/.", ""},
        {"shaders/..", ""},
        {"shaders/file.", "."},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReloadExtensionOf(c.path), c.extension) << c.path;
    }
}

}  // namespace
}  // namespace kavo::asset
