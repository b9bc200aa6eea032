// The engine's streaming: its two commands, the registration of streamable
// textures, and a load that finishes after the shutdown dropped the table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/streaming/streamable_texture_table.h"
#include "engine/app/streaming/world_streaming_subsystem.h"
#include "engine/core/files/streamable_texture.h"
#include "engine/core/jobs/job_system.h"
#include "engine/core/log.h"
#include "tests/app/headless_engine.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

using test_support::ExpectReplies;
using test_support::HeadlessEngine;
using test_support::RunInChildCopy;

// A 2x2 texture with one mip.
rhi::StreamableTexture TinyTexture() {
    rhi::StreamableTexture texture;
    texture.width = 2;
    texture.height = 2;
    texture.format = 1;
    texture.mips = {{2, 2, 0, 16}};
    texture.pixels.assign(16, 7);
    return texture;
}

TEST(EngineStreamingTest, HeadlessTextureTestRepliesNoRendererAndCellsDoNotStream) {
    if (RunInChildCopy()) {
        return;
    }
    test::TempDir dir;
    test::WriteTestFile(
        dir.Path() / "cell_0_-1.json",
        R"({"version": 2, "entities": [{"Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]}, "id": 1}]})");
    test::LogCapture log;
    {
        HeadlessEngine engine({"--frames=3"});
        ASSERT_TRUE(engine.Ok());
        ExpectReplies({
            {"r.texstream.test", "no renderer"},
            {"r.worldstream " + dir.Path().string() + " 100 1", "r.worldstream enabled: " + dir.Path().string()},
        });
        engine.Get().Run();
        EXPECT_FALSE(std::filesystem::exists(engine.Get().GetSavedDir() + "/StreamTest"));
        ASSERT_NE(engine.Get().GetWorldStreaming(), nullptr);
        EXPECT_TRUE(engine.Get().GetWorldStreaming()->cells.empty());
    }
    EXPECT_FALSE(log.Contains("Streamed in cell"));
}

TEST(EngineStreamingTest, WorldStreamRepliesAndStoresItsLimits) {
    if (RunInChildCopy()) {
        return;
    }
    test::LogCapture log;
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Ok());
    const std::string usage = " (usage: r.worldstream <cellDir> [cellSize] [ring])";
    ExpectReplies({
        {"r.worldstream", "r.worldstream disabled" + usage},
        {"r.worldstream cells", "r.worldstream enabled: cells"},
        {"r.worldstream", "r.worldstream enabled" + usage},
        {"r.worldstream cells 0 -5", "r.worldstream enabled: cells"},
        {"r.worldstream cells 100 9223372036854775807", "r.worldstream enabled: cells"},
        {"r.worldstream cells/ 12.5 2", "r.worldstream enabled: cells/"},
        // A limit that is no finite whole-word number changes nothing.
        {"r.worldstream far abc 100000000", "usage: r.worldstream <cellDir> [cellSize] [ring]"},
        {"r.worldstream far 12.5x 2y", "usage: r.worldstream <cellDir> [cellSize] [ring]"},
        {"r.worldstream far nan 1", "usage: r.worldstream <cellDir> [cellSize] [ring]"},
        {"r.worldstream far 10 inf", "usage: r.worldstream <cellDir> [cellSize] [ring]"},
        {"r.worldstream far 10 1.5", "usage: r.worldstream <cellDir> [cellSize] [ring]"},
    });
    for (const char* line : {"World streaming enabled: cellDir='cells' cellSize=100 ring=1",
                             "World streaming enabled: cellDir='cells' cellSize=0.0001 ring=0",
                             "World streaming enabled: cellDir='cells' cellSize=100 ring=64",
                             "World streaming enabled: cellDir='cells/' cellSize=12.5 ring=2"}) {
        EXPECT_TRUE(log.Has(line)) << line;
    }
    EXPECT_FALSE(log.Contains("cellDir='far'"));
    const WorldStreamingSubsystem& streaming = *engine.Get().GetWorldStreaming();
    EXPECT_EQ(streaming.cellsDir, "cells/");
    EXPECT_EQ(streaming.grid.cellSize, 12.5f);
    EXPECT_TRUE(streaming.enabled);
}

TEST(EngineStreamingTest, RegisterChecksTheFileAndReplacesTheEntry) {
    if (RunInChildCopy()) {
        return;
    }
    test::TempDir dir;
    const std::string good = (dir.Path() / "good.kavotex").string();
    ASSERT_TRUE(rhi::SaveStreamableTexture(good, TinyTexture()));
    std::string bytes = test::ReadTestFile(good);
    bytes[0] = 'X';
    const std::string badMagic = (dir.Path() / "bad.kavotex").string();
    test::WriteTestFile(badMagic, bytes);
    const std::string fifo = (dir.Path() / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    test::LogCapture log;
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Ok());
    Engine& e = engine.Get();
    ASSERT_TRUE(e.RegisterStreamableTexture(5, good));
    for (const std::string& path : {badMagic, fifo, dir.Path().string(), (dir.Path() / "none").string()}) {
        EXPECT_FALSE(e.RegisterStreamableTexture(5, path)) << path;
        EXPECT_TRUE(log.Has("Streamable texture register failed (bad header): " + path)) << path;
    }
    ASSERT_EQ(e.GetStreamableTextures()->entries.size(), 1u);
    const StreamableTextureEntry& entry = e.GetStreamableTextures()->entries.at(5);
    EXPECT_EQ(entry.texture.width, 2u);
    EXPECT_EQ(entry.texture.mips.size(), 1u);
    EXPECT_TRUE(entry.texture.pixels.empty());
    EXPECT_EQ(entry.gpuTexture, 0u);
    EXPECT_EQ(entry.residentMip, 0xFFFFFFFFu);
    EXPECT_TRUE(e.GetWorldStreaming()->textureStreamer.IsRegistered(5));
    EXPECT_FALSE(e.GetWorldStreaming()->textureStreamer.IsRegistered(6));
}

// Releases a held-back worker once the shutdown has passed the table, then
// waits (bounded) for the load job behind it to finish.
struct ShutdownProbe {
    std::atomic<bool>* release = nullptr;
    std::shared_ptr<core::JobCounter> load;
    bool tableGoneFirst = false;
    bool loadFinished = false;
    Engine* engine = nullptr;
};

void OnShutdownLine(core::LogLevel, const char*, const std::string& message, void* data) {
    auto& probe = *static_cast<ShutdownProbe*>(data);
    if (message != "DLC mount manager shut down" || probe.release->load()) {
        return;
    }
    probe.tableGoneFirst = probe.engine->GetStreamableTextures() == nullptr;
    probe.release->store(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!probe.load->IsDone() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    probe.loadFinished = probe.load->IsDone();
}

TEST(EngineStreamingTest, LoadFinishingAfterTheTableIsGoneTouchesNoFreedMemory) {
    if (RunInChildCopy()) {
        return;
    }
    test::TempDir dir;
    const std::string path = (dir.Path() / "late.kavotex").string();
    ASSERT_TRUE(rhi::SaveStreamableTexture(path, TinyTexture()));
    std::atomic<bool> release{false};
    std::atomic<bool> blocking{false};
    ShutdownProbe probe;
    probe.release = &release;
    {
        HeadlessEngine engine({"--workers=1"});
        ASSERT_TRUE(engine.Ok());
        probe.engine = &engine.Get();
        ASSERT_TRUE(engine.Get().RegisterStreamableTexture(9, path));
        // The only worker is held, so the load waits in the queue.
        core::JobSystem& jobs = core::JobSystem::Get();
        const auto blocker = jobs.Submit([&] {
            blocking = true;
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (!blocking) {
            std::this_thread::yield();
        }
        rhi::TextureStreamer& streamer = engine.Get().GetWorldStreaming()->textureStreamer;
        streamer.RequestMip(9, 0, 1.0f);
        const auto started = streamer.PumpFrame(4);
        ASSERT_EQ(started.size(), 1u);
        probe.load = started[0];
        EXPECT_FALSE(probe.load->IsDone());
        core::GetLogListeners().push_back({0x57AE, &OnShutdownLine, &probe});
    }  // Shutdown
    auto& listeners = core::GetLogListeners();
    std::erase_if(listeners, [](const core::LogListener& l) { return l.id == 0x57AE; });
    release = true;
    EXPECT_TRUE(probe.tableGoneFirst);
    EXPECT_TRUE(probe.loadFinished);
}

}  // namespace
}  // namespace kavo::app
