#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/scene/scene_file.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/scene/scene_test_world.h"

namespace kavo::scene {
namespace {

using core::World;

// Entities heavy in text, so the file is large while serialising stays quick.
void BuildLargeWorld(World& world, int count) {
    for (int i = 0; i < count; ++i) {
        const EntityID id = world.CreateEntity();
        const std::string tag = std::to_string(i);
        world.AddComponent(id, core::Name(("entity " + tag).c_str()));
        Transform t;
        t.position = {static_cast<float>(i) * 0.1f, 1.0f / static_cast<float>(i + 1), -static_cast<float>(i)};
        world.AddComponent(id, t);
        core::Script script;
        test::SetText(script.path, "Scripts/" + std::string(200, 's') + tag + ".lua");
        test::SetText(script.params, std::string(180, 'p') + tag);
        world.AddComponent(id, script);
        core::MeshAsset asset;
        test::SetText(asset.path, "Models/" + std::string(180, 'm') + tag + ".glb");
        world.AddComponent(id, asset);
    }
}

// Entries of the directory other than the scene file: temporary files of a save.
std::vector<std::filesystem::path> Leftovers(const std::filesystem::path& dir, const std::string& keep) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().filename() != keep) {
            found.push_back(entry.path());
        }
    }
    return found;
}

bool ParsesAsScene(const std::string& text) {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    return !document.is_discarded() && document.contains("entities") && document["entities"].is_array();
}

// A process killed with SIGKILL while SaveScene writes leaves the previous file
// whole: the new bytes go to a temporary file that only a finished save renames
// over the scene.
TEST(SceneSaveCrashTest, KillDuringSaveKeepsThePreviousFile) {
    test::TempDir dir;
    const std::string path = dir / "scene.json";

    World small;
    BuildLargeWorld(small, 3);
    World large;
    BuildLargeWorld(large, 4000);
    {
        test::LogCapture log;
        ASSERT_TRUE(SaveScene(large, dir / "expected.json"));
    }
    const std::string newBytes = test::ReadTestFile(dir / "expected.json");
    std::filesystem::remove(dir / "expected.json");
    ASSERT_GT(newBytes.size(), 2'500'000u);

    int killedMidSave = 0;
    for (int attempt = 0; attempt < 6 && killedMidSave < 2; ++attempt) {
        for (const auto& leftover : Leftovers(dir.Path(), "scene.json")) {
            std::filesystem::remove(leftover);
        }
        ASSERT_TRUE(SaveScene(small, path));
        const std::string oldBytes = test::ReadTestFile(path);

        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            const char mark = 's';
            (void)!::write(ready[1], &mark, 1);
            (void)SaveScene(large, path);
            ::_exit(0);
        }
        ::close(ready[1]);
        char mark = 0;
        ASSERT_EQ(::read(ready[0], &mark, 1), 1);

        // Kill the child as soon as its temporary file appears.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Leftovers(dir.Path(), "scene.json").empty() && std::chrono::steady_clock::now() < deadline) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);

        const std::string after = test::ReadTestFile(path);
        ASSERT_TRUE(ParsesAsScene(after));
        if (!Leftovers(dir.Path(), "scene.json").empty()) {
            // Killed between creating the temporary file and renaming it.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            ++killedMidSave;
            EXPECT_TRUE(after == oldBytes);
        } else {
            // The save finished before the kill arrived.
            EXPECT_TRUE(after == newBytes);
        }
    }
    EXPECT_GE(killedMidSave, 1);
}

// A write that fails after the file was opened (here: the file-size limit) is
// reported and leaves the previous file and no temporary file behind.
TEST(SceneSaveCrashTest, FailedWriteIsReportedAndKeepsThePreviousFile) {
    test::TempDir dir;
    const std::string path = dir / "scene.json";
    test::WriteTestFile(path, "previous");
    World large;
    BuildLargeWorld(large, 200);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        test::LogCapture log;
        const bool saved = SaveScene(large, path);
        const bool reported = log.Contains("Failed to write scene file '" + path +
                                           "': write failed: File too large; the previous file is kept");
        ::_exit(!saved && reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(test::ReadTestFile(path), "previous");
    EXPECT_TRUE(Leftovers(dir.Path(), "scene.json").empty());
}

}  // namespace
}  // namespace kavo::scene
