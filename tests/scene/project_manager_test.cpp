/*
 * Checks the list of recently opened projects, both in memory and as the JSON file kept under
 * XDG_DATA_HOME. The fixture points that variable at a temporary folder for the length of a test,
 * so saving and loading go through the real path lookup without touching the user's own list.
 * Tests push paths into a local manager, save, and compare the file byte for byte, or put a file
 * in place first and load it. The captured log shows that saving adds no lines, even when it
 * fails.
 */
#include "engine/scene/project_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/common/log_capture.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace kavo::scene {
namespace {

// Points the user data folder at a temporary directory for each test.
class ProjectManagerTest : public ::testing::Test {
protected:
    // The optional delays the override until the fixture is built, when `dir` already has a path,
    // and lets TearDown end it while that folder still exists.
    void SetUp() override { m_xdg.emplace("XDG_DATA_HOME", dir.Str()); }
    void TearDown() override { m_xdg.reset(); }

    test::TempDir dir;
    test::LogCapture log;

private:
    std::optional<test::ScopedEnv> m_xdg;
};

TEST_F(ProjectManagerTest, FreshManagerHasNoProject) {
    const ProjectManager manager;
    EXPECT_FALSE(manager.open);
    EXPECT_TRUE(manager.recentProjects.empty());
    EXPECT_EQ(manager.current.name, "");
    EXPECT_EQ(manager.current.engineVersion, "0.1.0");
    // Two calls must give the same address: one shared instance, apart from the local managers the
    // tests build.
    EXPECT_EQ(&ProjectManager::Get(), &ProjectManager::Get());
}

TEST_F(ProjectManagerTest, RecentListMovesReopenedPathsToTheFront) {
    ProjectManager manager;
    manager.PushRecentProject("A");
    manager.PushRecentProject("B");
    // The list goes A, then B A, then A B: a repeated path is moved, not added twice.
    manager.PushRecentProject("A");
    EXPECT_EQ(manager.recentProjects, (std::vector<std::string>{"A", "B"}));
}

TEST_F(ProjectManagerTest, RecentListKeepsTheNewestTen) {
    ProjectManager manager;
    // Eleven pushes against a limit of ten: p1, the oldest, drops off the back and leaves p11 to
    // p2.
    for (int i = 1; i <= 11; ++i) {
        manager.PushRecentProject("p" + std::to_string(i));
    }
    ASSERT_EQ(manager.recentProjects.size(), 10u);
    EXPECT_EQ(manager.recentProjects.front(), "p11");
    EXPECT_EQ(manager.recentProjects.back(), "p2");
}

TEST_F(ProjectManagerTest, SavesTheListInTheUserDataFolder) {
    ProjectManager manager;
    EXPECT_EQ(ProjectManager::RecentProjectsFilePath(), dir / "Tarnwell/recent_projects.json");
    manager.PushRecentProject("p/test.kavoproj");
    ASSERT_TRUE(manager.SaveRecentProjects());
    EXPECT_EQ(test::ReadTestFile(dir.Path() / "Tarnwell" / "recent_projects.json"), "[\n  \"p/test.kavoproj\"\n]");

    manager.PushRecentProject("q/other.kavoproj");
    // The second save replaces the file's content instead of appending, with the newest path
    // first.
    ASSERT_TRUE(manager.SaveRecentProjects());
    EXPECT_EQ(test::ReadTestFile(dir.Path() / "Tarnwell" / "recent_projects.json"),
              "[\n  \"q/other.kavoproj\",\n  \"p/test.kavoproj\"\n]");
    EXPECT_TRUE(log.Lines().empty());
}

// The list is the engine's own file: a link in its place is not read
// through, and the list stays as it was.
TEST_F(ProjectManagerTest, ALinkInPlaceOfTheListIsNotRead) {
    test::TempDir elsewhere;
    test::WriteTestFile(elsewhere.Path() / "list.json", R"(["planted.kavoproj"])");
    std::filesystem::create_directories(dir.Path() / "Tarnwell");
    std::filesystem::create_symlink(elsewhere.Path() / "list.json", dir.Path() / "Tarnwell" / "recent_projects.json");
    ProjectManager manager;
    // An entry is present beforehand, so a refused load that emptied the list would show.
    manager.PushRecentProject("kept.kavoproj");
    EXPECT_FALSE(manager.LoadRecentProjects());
    EXPECT_EQ(manager.recentProjects, (std::vector<std::string>{"kept.kavoproj"}));

    // The link goes first, so that the text written next lands in a regular file at this path.
    std::filesystem::remove(dir.Path() / "Tarnwell" / "recent_projects.json");
    test::WriteTestFile(dir.Path() / "Tarnwell" / "recent_projects.json", R"(["own.kavoproj"])");
    EXPECT_TRUE(manager.LoadRecentProjects());
    // A successful load replaces the list: the entry pushed earlier is gone, not merged.
    EXPECT_EQ(manager.recentProjects, (std::vector<std::string>{"own.kavoproj"}));
}

TEST_F(ProjectManagerTest, UnwritableFileIsSkippedSilently) {
    // The data folder is a regular file, so the Tarnwell folder cannot exist.
    test::WriteTestFile(dir.Path() / "blocker", "x");
    ::setenv("XDG_DATA_HOME", (dir / "blocker").c_str(), 1);
    ProjectManager manager;
    manager.PushRecentProject("A");
    EXPECT_FALSE(manager.SaveRecentProjects());
    EXPECT_EQ(manager.recentProjects, (std::vector<std::string>{"A"}));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ProjectManagerTest, NonUtf8PathDoesNotThrow) {
    ProjectManager manager;
    // The byte 0xff cannot occur in UTF-8, which JSON text requires. The escape ends at the dot,
    // since a dot is no hex digit.
    manager.PushRecentProject(std::string("bad\xff.kavoproj"));
    EXPECT_TRUE(manager.SaveRecentProjects());
}

}  // namespace
}  // namespace kavo::scene
