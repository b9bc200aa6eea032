// Streaming in a windowed engine under Xvfb: the texture-stream smoke
// command uploads its mip to a GPU texture, a hundred runs keep the
// renderer's textures flat, and cells stream in around the camera.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/app/game_context.h"
#include "engine/app/game_module_registry.h"
#include "engine/core/console/console_system.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/renderer.h"
#include "tests/common/child_run.h"
#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::app {
namespace {

// A windowed engine on lavapipe under the sanitizers is slow on a loaded machine.
constexpr int kWindowedTimeoutMs = 240000;

TEST(EngineStreamingWindowTest, TextureTestStreamsMipZeroToAGpuTexture) {
    ASSERT_TRUE(test::XvfbDisplay::Ensure());
    test::EngineInstall install;
    const test::ProcessResult r = install.Run({"--frames=3", "--vulkan-validation", "--exec=r.texstream.test"},
                                              {.timeoutMs = kWindowedTimeoutMs});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    std::smatch reply;
    ASSERT_TRUE(std::regex_search(
        log, reply,
        std::regex(
            R"(--exec: r\.texstream\.test -> streamed mip 0 \(32x32\) -> GPU texture (\d+), resident bytes 4096\n)")))
        << log;
    const std::string handle = reply[1];
    EXPECT_GT(std::stoul(handle), 0u);
    EXPECT_NE(log.find("[App] Texture stream: id 13828097 mip 0 (32x32) uploaded -> GPU tex " + handle + "\n"),
              std::string::npos)
        << log;
    test::ExpectValidationClean(log);

    // The baked file: 32 + 6 x 16 + 5460 bytes, the 1x1 mip first in the
    // payload and mip 0 last, each one colour.
    const std::string file = test::ReadTestFile(install.Dir() / "Saved/StreamTest/demo.kavotex");
    ASSERT_EQ(file.size(), 5588u);
    const std::size_t payload = 32 + 6 * 16;
    const std::uint32_t offsets[] = {1364, 340, 84, 20, 4, 0};
    for (std::uint32_t mip = 0; mip < 6; ++mip) {
        const std::size_t at = payload + offsets[mip];
        EXPECT_EQ(static_cast<std::uint8_t>(file[at]), 40 + 30 * mip) << mip;
        EXPECT_EQ(static_cast<std::uint8_t>(file[at + 1]), 80) << mip;
        EXPECT_EQ(static_cast<std::uint8_t>(file[at + 2]), 200) << mip;
        EXPECT_EQ(static_cast<std::uint8_t>(file[at + 3]), 255) << mip;
    }
}

TEST(EngineStreamingWindowTest, CellsAroundTheCameraStreamInAndTheFarOneDoesNot) {
    ASSERT_TRUE(test::XvfbDisplay::Ensure());
    test::EngineInstall install;
    // The default camera stands at (0, 10, -15): cell (0, -1) with a ring of 1.
    const auto writeCell = [&](int x, int y, int entities) {
        std::string text = R"({"version": 2, "entities": [)";
        for (int i = 0; i < entities; ++i) {
            text +=
                (i == 0 ? "" : ", ") +
                std::string(
                    R"({"Transform": {"position": [0, -50, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]}, "id": )") +
                std::to_string(i + 1) + "}";
        }
        test::WriteTestFile(install.Dir() / "cells" / ("cell_" + std::to_string(x) + "_" + std::to_string(y) + ".json"),
                            text + "]}");
    };
    std::vector<std::string> expected;
    for (int y = -2; y <= 0; ++y) {
        for (int x = -1; x <= 1; ++x) {
            const int entities = 1 + (x + 1) + 3 * (y + 2);
            writeCell(x, y, entities);
            expected.push_back("[App] Streamed in cell (" + std::to_string(x) + "," + std::to_string(y) + ") - " +
                               std::to_string(entities) + " entities\n");
        }
    }
    writeCell(10, 10, 1);
    const test::ProcessResult r = install.Run({"--frames=10", "--exec=r.worldstream;r.worldstream cells 100 1"},
                                              {.timeoutMs = kWindowedTimeoutMs});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    for (const std::string& line :
         {std::string("--exec: r.worldstream -> r.worldstream disabled (usage: r.worldstream <cellDir> [cellSize] "
                      "[ring])\n"),
          std::string("--exec: r.worldstream cells 100 1 -> r.worldstream enabled: cells\n"),
          std::string("[App] World streaming enabled: cellDir='cells' cellSize=100 ring=1\n")}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    for (const std::string& line : expected) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }
    EXPECT_EQ(log.find("Streamed in cell (10,10)"), std::string::npos);
    std::size_t count = 0;
    for (std::size_t at = log.find("Streamed in cell"); at != std::string::npos;
         at = log.find("Streamed in cell", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 9u);
}

// What the module saw of the renderer's textures while the command ran once a frame.
struct TextureCounts {
    std::size_t live = 0;
    std::uint32_t slotsHandedOut = 0;
    std::uint32_t nextId = 0;
};
struct Seen {
    int runs = 0;
    int goodReplies = 0;
    TextureCounts early;
    TextureCounts late;
};
Seen g_seen;

TextureCounts Count(const rhi::Renderer& renderer) {
    TextureCounts counts;
    for (const rhi::TextureEntry& entry : renderer.textureTable->Entries()) {
        counts.live += entry.texture ? 1 : 0;
    }
    counts.slotsHandedOut = renderer.textureTable->Bindless() ? renderer.textureTable->Bindless()->GetNextSlot() : 0;
    counts.nextId = renderer.textureTable->NextId();
    return counts;
}

// Runs r.texstream.test once a frame, a hundred times, then quits.
class TextureStreamRepeater : public IGameModule {
public:
    bool Initialize(const GameContext& context) override {
        m_renderer = context.renderer;
        m_quit = context.requestQuit;
        return m_renderer != nullptr;
    }
    void FixedUpdate(double) override {}
    void Update() override {
        if (g_seen.runs == 100) {
            return;
        }
        const std::string reply = core::ConsoleSystem::Get().Execute("r.texstream.test");
        g_seen.goodReplies +=
            reply.starts_with("streamed mip 0 (32x32) -> GPU texture ") && reply.ends_with(", resident bytes 4096");
        ++g_seen.runs;
        if (g_seen.runs == 10) {
            g_seen.early = Count(*m_renderer);
        } else if (g_seen.runs == 100) {
            g_seen.late = Count(*m_renderer);
            m_quit(0);
        }
    }
    void Shutdown() override {}

private:
    rhi::Renderer* m_renderer = nullptr;
    std::function<void(int)> m_quit;
};

TEST(EngineStreamingWindowTest, AHundredTextureTestsKeepTheRenderersTexturesFlat) {
    if (!test::IsChildRun()) {
        ASSERT_TRUE(test::XvfbDisplay::Ensure());
        test::TempDir dir;
        const std::string log = test::RunModuleProjectInCopy(dir.Path(), "p/repeat.kavoproj", "Repeat",
                                                             "TextureStreamRepeater", {test::kValidationLayerEnv});
        test::ExpectValidationClean(log);
        return;
    }
    GameModuleRegistry::Get().Register("TextureStreamRepeater",
                                       [] { return std::make_unique<TextureStreamRepeater>(); });
    std::vector<std::string> args{std::filesystem::read_symlink("/proc/self/exe").string(),
                                  "--project=p/repeat.kavoproj", "--frames=400"};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    Engine engine;
    ASSERT_TRUE(engine.Initialize(static_cast<int>(argv.size()), argv.data()));
    engine.Run();
    engine.Shutdown();
    EXPECT_EQ(g_seen.runs, 100);
    EXPECT_EQ(g_seen.goodReplies, 100);
    // Ninety more uploads: new ids every time, but no more live textures or slots.
    EXPECT_EQ(g_seen.late.nextId, g_seen.early.nextId + 90);
    EXPECT_EQ(g_seen.late.live, g_seen.early.live);
    EXPECT_EQ(g_seen.late.slotsHandedOut, g_seen.early.slotsHandedOut);
}

}  // namespace
}  // namespace kavo::app
