/*
 * Drives the world streaming subsystem with cell files written to a temporary directory and focus
 * points passed to Tick, then compares the captured log lines and the subsystem's public state
 * with the expected values. A tick turns the focus into a ring of wanted cells and loads or
 * unloads a limited number of them. Loading fills the cell table and the world; unloading destroys
 * the recorded entities and queues their releases. Configure resets the settings, so tests change
 * radius, delay or budget after it.
 */
#include "engine/app/streaming/world_streaming_subsystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

// Writes cell (x, y) holding `count` entities.
void WriteCell(const std::filesystem::path& dir, std::int32_t x, std::int32_t y, int count) {
    std::string text = R"({"version": 2, "entities": [)";
    for (int i = 0; i < count; ++i) {
        text += i == 0 ? "" : ", ";
        text += R"({"Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]}, "id": )" +
                std::to_string(i + 1) + "}";
    }
    text += "]}";
    test::WriteTestFile(dir / ("cell_" + std::to_string(x) + "_" + std::to_string(y) + ".json"), text);
}

// The messages of the streaming lines, in order.
std::vector<std::string> StreamLines(const test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const test::LogCapture::Line& line : log.Lines()) {
        if (line.category == "App" && line.message.rfind("Streamed ", 0) == 0) {
            lines.push_back(line.message);
        }
    }
    return lines;
}

class WorldStreamingSubsystemTest : public ::testing::Test {
protected:
    // With cells of 100 and radius 1 the ring is 3 x 3 cells around the focus.
    void SetUp() override { streaming.Configure(dir.Path().string(), 100.0f, 1); }
    test::TempDir dir;
    test::LogCapture log;
    core::World world;
    WorldStreamingSubsystem streaming;
};

TEST_F(WorldStreamingSubsystemTest, RingLoadsFourPerTickNearestFirst) {
    for (std::int32_t x = 1; x <= 3; ++x) {
        for (std::int32_t y = -2; y <= 0; ++y) {
            WriteCell(dir.Path(), x, y, 1);
        }
    }
    WriteCell(dir.Path(), 9, 9, 1);  // far away: never loaded
    // x 250 / 100 gives column 2 and z -30 / 100 rounds down to row -1, so the ring is columns 1
    // to 3 and rows -2 to 0. From the focus to the cell centres it is 20 to (2,-1), 80 to (2,0)
    // and about 102 to both (1,-1) and (3,-1), which fits the expected order.
    const glm::vec3 focus{250.0f, 0.0f, -30.0f};
    streaming.Tick(world, focus);
    EXPECT_EQ(StreamLines(log), (std::vector<std::string>{
                                    "Streamed in cell (2,-1) - 1 entities", "Streamed in cell (2,0) - 1 entities",
                                    "Streamed in cell (1,-1) - 1 entities", "Streamed in cell (3,-1) - 1 entities"}));
    streaming.Tick(world, focus);
    // The second tick takes cells five to eight; clearing here leaves only the third tick's line,
    // that of the ninth cell.
    log.Clear();
    streaming.Tick(world, focus);
    EXPECT_EQ(StreamLines(log), (std::vector<std::string>{"Streamed in cell (3,-2) - 1 entities"}));
    streaming.Tick(world, focus);
    EXPECT_EQ(world.GetSlots().size(), 9u);
    EXPECT_EQ(streaming.cells.size(), 9u);

    // Every cell-load request is alike: one processed, the rest from the cache.
    const scene::CellLoadQueue& queue = *streaming.cellLoadQueue;
    EXPECT_EQ(queue.Submitted(), 9u);
    EXPECT_EQ(queue.Processed(), 1u);
    EXPECT_EQ(queue.ServedFromCache(), 8u);
    EXPECT_EQ(queue.Succeeded(), 9u);
    EXPECT_EQ(streaming.cellLoadCache.Recency().size(), 1u);
}

TEST_F(WorldStreamingSubsystemTest, MissingCellLogsOnlyItsUnloadAndFlippedLoadNothing) {
    // Radius 0 wants only the focus's own cell.
    streaming.grid.radius = 0;
    streaming.Tick(world, {50.0f, 0.0f, 50.0f});  // (0, 0): no file
    EXPECT_TRUE(StreamLines(log).empty());
    // A missing cell is still recorded, with no entities, which is why leaving it logs an unload.
    EXPECT_EQ(streaming.cells.count(scene::MakeCellKey(0, 0)), 1u);
    streaming.Tick(world, {150.0f, 0.0f, 50.0f});
    EXPECT_EQ(StreamLines(log), (std::vector<std::string>{"Streamed out cell (0,0) - 0 entities"}));

    // A load still pending when the focus leaves turns into an unload that
    // does nothing, though the cell has a file.
    log.Clear();
    WriteCell(dir.Path(), 5, 0, 2);
    // With no operations allowed, ticks only queue work: the first wants (5,0) and drops (1,0),
    // the second wants (7,0) and turns the waiting load of (5,0) around. The limit of 4 then
    // covers all three operations in one tick.
    streaming.maxOperationsPerTick = 0;
    streaming.Tick(world, {550.0f, 0.0f, 50.0f});
    streaming.Tick(world, {750.0f, 0.0f, 50.0f});
    streaming.maxOperationsPerTick = 4;
    streaming.Tick(world, {750.0f, 0.0f, 50.0f});
    // Only the cell loaded earlier logs; (5, 0) never loaded.
    EXPECT_EQ(StreamLines(log), (std::vector<std::string>{"Streamed out cell (1,0) - 0 entities"}));
    EXPECT_TRUE(streaming.grid.Operations().empty());
    EXPECT_EQ(world.GetSlots().size(), 0u);
}

TEST_F(WorldStreamingSubsystemTest, UnloadDestroysWhatIsStillAliveAndCountsReleasesAfterTheDelay) {
    struct Case {
        std::uint32_t delay;
        std::vector<std::uint64_t> releasedAfterTick;  // the unload tick, then two more
    };
    // The unload tick counts as the first: delay 3 releases both records two ticks later, while 1
    // and 0 both release them on the unload tick itself.
    for (const Case& c : {Case{3, {0, 0, 2}}, Case{1, {2, 2, 2}}, Case{0, {2, 2, 2}}}) {
        // A new world and subsystem per case keep the counters from adding up; the directory and
        // log are shared, hence the Clear below.
        core::World w;
        WorldStreamingSubsystem s;
        s.Configure(dir.Path().string(), 100.0f, 0);
        WriteCell(dir.Path(), 0, 0, 3);
        const EntityID outsider = w.CreateEntity();  // not the cell's
        log.Clear();
        s.Tick(w, {50.0f, 0.0f, 50.0f});
        ASSERT_EQ(StreamLines(log), (std::vector<std::string>{"Streamed in cell (0,0) - 3 entities"}));
        // Copied, because the unload removes the cell's entry and the ids are checked after it.
        const std::vector<EntityID> brought = s.cells.at(scene::MakeCellKey(0, 0));
        ASSERT_EQ(brought.size(), 3u);
        w.DestroyEntity(brought[1]);  // elsewhere

        s.releaseDelay = c.delay;
        // x -50 falls in cell (-1,0), as the division rounds down, so with radius 0 cell (0,0) is
        // dropped.
        s.Tick(w, {-50.0f, 0.0f, 50.0f});
        // The message counts the 3 recorded entities, while the counter takes in only the 2 still
        // alive.
        EXPECT_EQ(StreamLines(log).back(), "Streamed out cell (0,0) - 3 entities");
        EXPECT_EQ(s.unloadedEntities, 2u);
        EXPECT_FALSE(w.IsAlive(brought[0]));
        EXPECT_FALSE(w.IsAlive(brought[2]));
        EXPECT_TRUE(w.IsAlive(outsider));
        std::vector<std::uint64_t> released{s.releasedRecords};
        for (int tick = 0; tick < 2; ++tick) {
            s.Tick(w, {-50.0f, 0.0f, 50.0f});
            released.push_back(s.releasedRecords);
        }
        EXPECT_EQ(released, c.releasedAfterTick) << c.delay;
        EXPECT_EQ(s.releaseSequence, 3u);
        EXPECT_TRUE(s.pendingReleases.empty());
    }
}

TEST_F(WorldStreamingSubsystemTest, CellThatIsNoRegularFileOrNoSceneLoadsNothingAndNeverBlocks) {
    // Opening a FIFO for reading normally waits for a writer, so a loader that opened it without
    // checking the file type would hang the test here.
    ASSERT_EQ(mkfifo((dir.Path() / "cell_0_0.json").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path() / "cell_1_0.json");
    test::WriteTestFile(dir.Path() / "cell_2_0.json", "{\"entities\": [");
    // Valid JSON, but the position is a string, so the failure comes from reading the scene and
    // not from parsing.
    test::WriteTestFile(dir.Path() / "cell_3_0.json", R"({"entities": [{"Transform": {"position": "x"}}]})");
    streaming.grid.radius = 0;
    for (float x : {50.0f, 150.0f, 250.0f, 350.0f}) {
        streaming.Tick(world, {x, 0.0f, 50.0f});
    }
    EXPECT_EQ(streaming.cells.size(), 1u);  // each left the ring again; the last is held, empty
    EXPECT_TRUE(streaming.cells.at(scene::MakeCellKey(3, 0)).empty());
    EXPECT_EQ(StreamLines(log),
              (std::vector<std::string>{"Streamed out cell (0,0) - 0 entities", "Streamed out cell (1,0) - 0 entities",
                                        "Streamed out cell (2,0) - 0 entities"}));
    for (const core::EntitySlot& slot : world.GetSlots()) {
        EXPECT_FALSE(slot.alive);  // the rejected file kept nothing
    }
}

TEST_F(WorldStreamingSubsystemTest, CellPathAlwaysAddsTheSlash) {
    struct Case {
        const char* dir;
        std::int32_t x;
        std::int32_t y;
        const char* path;
    };
    // The separator is added without looking at the directory's end: "cells/" gives a doubled
    // slash, which POSIX paths treat as one.
    for (const Case& c : {Case{"cells", -1, -2, "cells/cell_-1_-2.json"}, Case{"cells/", 0, 0, "cells//cell_0_0.json"},
                          Case{"", 3, 4, "/cell_3_4.json"}}) {
        streaming.cellsDir = c.dir;
        EXPECT_EQ(streaming.CellPath(c.x, c.y), c.path);
    }
}

TEST_F(WorldStreamingSubsystemTest, MeshEntitiesRequestLodBytesAndMipsByDistance) {
    struct Case {
        float distance;
        std::int32_t lod;
        std::uint64_t bytes;
        std::uint32_t mip;
    };
    // Each level halves the bytes, 1048576 >> lod, and the mip is lod + 2: at distance 100, lod 2
    // asks for 262144 bytes and mip 4.
    const Case cases[] = {{5, 0, 1048576, 2}, {50, 1, 524288, 3}, {100, 2, 262144, 4}, {500, 3, 131072, 5}};
    const glm::vec3 focus{10.0f, 2.0f, -3.0f};
    std::uint32_t mesh = 1;
    for (const Case& c : cases) {
        test::AddMeshEntity(world, focus + glm::vec3(0.0f, 0.0f, c.distance),
                            core::MeshComponent{mesh++, 0, true, true});
    }
    // Its third mesh value is false where the others have true, and the id 77 is used by no other
    // entity, so its absence can be checked.
    const EntityID hidden = world.CreateEntity();
    world.AddComponent(hidden, Transform{});
    world.AddComponent(hidden, core::MeshComponent{77, 0, false, true});

    streaming.RequestLodResidency(world, focus);
    ASSERT_EQ(streaming.residency.Pending().size(), 4u);
    mesh = 1;
    for (const Case& c : cases) {
        const std::uint32_t id = mesh++;
        const scene::ResidencyEntry& entry =
            streaming.residency.Entries().at(scene::LodResidency::MakeKey(static_cast<std::int32_t>(id), c.lod));
        EXPECT_EQ(entry.bytes, c.bytes) << c.distance;
        const rhi::MipRequest& request = streaming.textureStreamer.Pending().at(id);
        EXPECT_EQ(request.mip, c.mip) << c.distance;
        EXPECT_FLOAT_EQ(request.priority, c.distance);
    }
    // Farther first: the residency sorts by descending distance.
    EXPECT_EQ(streaming.residency.Pending().front().id, 4);
    EXPECT_EQ(streaming.textureStreamer.Pending().count(77), 0u);
}

TEST_F(WorldStreamingSubsystemTest, DisabledTickChangesNothing) {
    WriteCell(dir.Path(), 0, 0, 2);
    const EntityID e = world.CreateEntity();
    world.AddComponent(e, Transform{});
    world.AddComponent(e, core::MeshComponent{3, 0, true, true});
    // The cell file and the mesh entity would both give an enabled tick work, so the empty state
    // below shows that the flag stops loading and residency alike.
    streaming.enabled = false;
    streaming.Tick(world, {50.0f, 0.0f, 50.0f});
    EXPECT_TRUE(streaming.grid.KnownCells().empty());
    EXPECT_TRUE(streaming.residency.Entries().empty());
    EXPECT_TRUE(streaming.textureStreamer.Pending().empty());
    EXPECT_TRUE(streaming.cells.empty());
    EXPECT_EQ(world.GetSlots().size(), 1u);
}

TEST_F(WorldStreamingSubsystemTest, ConfigureResetsGridReleasesAndResidencyButKeepsTheRest) {
    WriteCell(dir.Path(), 0, 0, 1);
    streaming.grid.radius = 0;
    streaming.Tick(world, {50.0f, 0.0f, 50.0f});
    streaming.Tick(world, {-50.0f, 0.0f, 50.0f});  // unload: one pending release
    const EntityID e = world.CreateEntity();
    world.AddComponent(e, Transform{});
    world.AddComponent(e, core::MeshComponent{3, 0, true, true});
    // Second tick of the release delay of 3, so the record is still waiting, and the mesh now
    // fills the residency.
    streaming.Tick(world, {-50.0f, 0.0f, 50.0f});
    ASSERT_FALSE(streaming.residency.Entries().empty());
    ASSERT_FALSE(streaming.pendingReleases.empty());
    streaming.releaseDelay = 9;
    streaming.residency.budgetBytes = 5;

    // Both numbers lie out of range: the cell size is raised to 0.0001 and the radius cut to 64.
    // The call further down has -3 raised to 0 and 5.0 kept.
    streaming.Configure("other", 0.0f, 100000000);
    EXPECT_EQ(streaming.cellsDir, "other");
    EXPECT_FLOAT_EQ(streaming.grid.cellSize, 0.0001f);
    EXPECT_EQ(streaming.grid.radius, 64);
    EXPECT_TRUE(streaming.grid.KnownCells().empty());
    EXPECT_TRUE(streaming.grid.Operations().empty());
    EXPECT_EQ(streaming.releaseDelay, 3u);
    EXPECT_TRUE(streaming.pendingReleases.empty());
    EXPECT_TRUE(streaming.residency.Entries().empty());
    EXPECT_TRUE(streaming.residency.Pending().empty());
    EXPECT_EQ(streaming.residency.budgetBytes, 0x10000000u);
    EXPECT_EQ(streaming.residency.UseCounter(), 1u);
    EXPECT_TRUE(streaming.enabled);
    // Kept: the cell table, the queue and cache, the streamer, the counters.
    EXPECT_EQ(streaming.cells.size(), 1u);  // (-1, 0), missing, recorded empty
    // Two cells were entered but only (0,0) had a file, so the missing one never reached the
    // queue.
    EXPECT_EQ(streaming.cellLoadQueue->Submitted(), 1u);
    EXPECT_EQ(streaming.unloadedEntities, 1u);
    EXPECT_FALSE(streaming.textureStreamer.Pending().empty());

    streaming.Configure("other", 5.0f, -3);
    EXPECT_EQ(streaming.grid.radius, 0);
    EXPECT_FLOAT_EQ(streaming.grid.cellSize, 5.0f);
}

}  // namespace
}  // namespace kavo::app
