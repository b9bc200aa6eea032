/*
 * Makes real file system changes in a temporary folder and checks what the watcher reports about
 * them. Changes reach the callback during Poll, so each step follows the same order: clear the
 * recorder, change the disk, poll, then look at what was recorded. The recorder is shared by all
 * steps of a test, and skipping a clear would let an earlier event satisfy a later check. Other
 * tests cover which folders can be watched and what happens when a callback stops the watcher
 * while it is polling.
 */
#include "engine/core/files/directory_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

namespace fs = std::filesystem;

// Collects reported changes in order of arrival. The callback it hands out captures this, so a
// recorder must stay at its address and outlive every Poll that can still call it.
struct Recorder {
    std::vector<FileChange> changes;
    DirectoryWatcher::Callback Callback() {
        return [this](const FileChange& change) { changes.push_back(change); };
    }
    bool Saw(const std::string& path, FileChangeKind kind) const {
        return std::any_of(changes.begin(), changes.end(),
                           [&](const FileChange& c) { return c.path == path && c.kind == kind; });
    }
};

TEST(DirectoryWatcherTest, ReportsAddModifyRemoveInNestedFoldersIncludingNewOnes) {
    test::TempDir dir;
    fs::create_directories(dir.Path() / "Content" / "Textures");
    const std::string root = dir / "Content";
    DirectoryWatcher watcher;
    Recorder seen;
    ASSERT_TRUE(watcher.Watch(root, seen.Callback()));

    watcher.Poll();  // nothing happened yet: returns at once with nothing
    EXPECT_TRUE(seen.changes.empty());

    test::WriteTestFile(dir.Path() / "Content" / "Textures" / "a.png", "one");
    // One write of a new file yields both kinds, since the file is first created and then filled.
    // Saw ignores order and repeats, so the checks hold however many Modified events arrive.
    watcher.Poll();
    EXPECT_TRUE(seen.Saw(root + "/Textures/a.png", FileChangeKind::Added));
    EXPECT_TRUE(seen.Saw(root + "/Textures/a.png", FileChangeKind::Modified));

    seen.changes.clear();
    test::WriteTestFile(dir.Path() / "Content" / "Textures" / "a.png", "two");
    watcher.Poll();
    EXPECT_TRUE(seen.Saw(root + "/Textures/a.png", FileChangeKind::Modified));
    // Overwriting keeps the same file, so a listener must not be told to drop it in between.
    EXPECT_FALSE(seen.Saw(root + "/Textures/a.png", FileChangeKind::Removed));

    seen.changes.clear();
    fs::remove(dir.Path() / "Content" / "Textures" / "a.png");
    watcher.Poll();
    EXPECT_EQ(seen.changes.size(), 1u);
    EXPECT_TRUE(seen.Saw(root + "/Textures/a.png", FileChangeKind::Removed));

    // A folder made after the watch started is watched as well, and a file
    // created inside it before its watch existed is still reported.
    seen.changes.clear();
    // Both folders and the file are made before the next poll, so the watcher learns of New only
    // when Deep and b.txt are already there. It has to scan a new folder's contents as well as
    // watch it, or b.txt would be missed.
    fs::create_directories(dir.Path() / "Content" / "New" / "Deep");
    test::WriteTestFile(dir.Path() / "Content" / "New" / "Deep" / "b.txt", "x");
    watcher.Poll();
    EXPECT_TRUE(seen.Saw(root + "/New", FileChangeKind::Added));
    EXPECT_TRUE(seen.Saw(root + "/New/Deep/b.txt", FileChangeKind::Added));
    seen.changes.clear();
    test::WriteTestFile(dir.Path() / "Content" / "New" / "Deep" / "b.txt", "y");
    watcher.Poll();
    EXPECT_TRUE(seen.Saw(root + "/New/Deep/b.txt", FileChangeKind::Modified));

    // Renames are a removal of the old name and an addition of the new one.
    seen.changes.clear();
    fs::rename(dir.Path() / "Content" / "New" / "Deep" / "b.txt", dir.Path() / "Content" / "c.txt");
    watcher.Poll();
    // The exact count and the indexes fix the order: the old name goes first, then the new one
    // arrives.
    ASSERT_EQ(seen.changes.size(), 2u);
    EXPECT_EQ(seen.changes[0].path, root + "/New/Deep/b.txt");
    EXPECT_EQ(seen.changes[0].kind, FileChangeKind::Removed);
    EXPECT_EQ(seen.changes[1].path, root + "/c.txt");
    EXPECT_EQ(seen.changes[1].kind, FileChangeKind::Added);

    // A folder moved within the tree reports under its new name afterwards.
    fs::rename(dir.Path() / "Content" / "New", dir.Path() / "Content" / "Moved");
    // This poll lets the watcher process the folder's rename before anything is written under the
    // new name. Its own events are then cleared, as only the paths reported afterwards matter.
    watcher.Poll();
    seen.changes.clear();
    test::WriteTestFile(dir.Path() / "Content" / "Moved" / "Deep" / "d.txt", "z");
    watcher.Poll();
    EXPECT_TRUE(seen.Saw(root + "/Moved/Deep/d.txt", FileChangeKind::Added));
    EXPECT_FALSE(std::any_of(seen.changes.begin(), seen.changes.end(),
                             [](const FileChange& c) { return c.path.find("/New/") != std::string::npos; }));

    // Stopping drops the watches but leaves the watcher usable: a later Poll is allowed and simply
    // reports nothing.
    watcher.StopAll();
    EXPECT_EQ(watcher.WatchCount(), 0u);
    seen.changes.clear();
    test::WriteTestFile(dir.Path() / "Content" / "e.txt", "z");
    watcher.Poll();
    EXPECT_TRUE(seen.changes.empty());
}

TEST(DirectoryWatcherTest, RefusesDuplicatesAndMissingFolders) {
    test::TempDir dir;
    fs::create_directories(dir.Path() / "Content");
    test::WriteTestFile(dir.Path() / "file.txt", "x");
    DirectoryWatcher watcher;
    Recorder seen;
    // Duplicates are recognised by the path as written, not by the folder it leads to. Together
    // with the trailing-slash spelling that makes two watches, and the refused calls add none to
    // the count.
    EXPECT_TRUE(watcher.Watch(dir / "Content", seen.Callback()));
    EXPECT_FALSE(watcher.Watch(dir / "Content", seen.Callback()));
    EXPECT_TRUE(watcher.Watch(dir / "Content" + "/", seen.Callback()));  // written differently: a second watch
    EXPECT_FALSE(watcher.Watch(dir / "Missing", seen.Callback()));
    EXPECT_FALSE(watcher.Watch(dir / "file.txt", seen.Callback()));
    EXPECT_EQ(watcher.WatchCount(), 2u);
}

TEST(DirectoryWatcherTest, CallbackMayStopEveryWatch) {
    test::TempDir dir;
    fs::create_directories(dir.Path() / "A");
    fs::create_directories(dir.Path() / "B");
    DirectoryWatcher watcher;
    int calls = 0;
    // Stopping from inside a callback removes the very watch being reported, and B's as well. Poll
    // must therefore not go on using its list of watches, or the running callback, as if nothing
    // had changed.
    ASSERT_TRUE(watcher.Watch(dir / "A", [&](const FileChange&) {
        ++calls;
        watcher.StopAll();
    }));
    ASSERT_TRUE(watcher.Watch(dir / "B", [&](const FileChange&) { ++calls; }));
    test::WriteTestFile(dir.Path() / "A" / "x", "1");
    test::WriteTestFile(dir.Path() / "B" / "y", "1");
    watcher.Poll();
    // Only a lower bound is checked, because B may be reported before A's callback stops
    // everything, and one write can give several events.
    EXPECT_GE(calls, 1);
    EXPECT_EQ(watcher.WatchCount(), 0u);
}

}  // namespace
}  // namespace kavo::core
