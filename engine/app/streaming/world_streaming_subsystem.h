#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/ecs/entity_id.h"
#include "engine/rhi/texture_streamer.h"
#include "engine/scene/streaming/cell_load_cache.h"
#include "engine/scene/streaming/cell_load_queue.h"
#include "engine/scene/streaming/lod_residency.h"
#include "engine/scene/streaming/streaming_grid.h"

namespace kavo::core {
class World;
}

namespace kavo::app {

/// A statistics record of one entity released by an unload.
struct ReleaseRecord {
    std::uint64_t sequence = 0;
    std::uint8_t kind = 2;
    std::uint32_t value = 20;
};

/// A release record counting down to its release.
struct PendingRelease {
    ReleaseRecord record;
    std::uint32_t countdown = 0;  // ticks left
};

/// Streams the world in square cells on the X-Z plane: around a focus (the
/// frame's camera) the cells of a ring are loaded additively from
/// `<cellsDir>/cell_<x>_<y>.json` and the entities each brought are
/// destroyed when it leaves the ring, a bounded number of operations per
/// tick. The same tick feeds the LOD residency books, the cell-load queue
/// and the texture streamer. Created disabled; configured by r.worldstream.
/// Main thread only (the streamer's loads run on job workers).
class WorldStreamingSubsystem {
public:
    WorldStreamingSubsystem();

    /// One streaming step around the focus; nothing while disabled.
    void Tick(core::World& world, const glm::vec3& focus);
    /// The cell file's path: cellsDir + "/cell_<x>_<y>.json" (the slash always added).
    [[nodiscard]] std::string CellPath(std::int32_t x, std::int32_t y) const;
    /// Loads the cell's file into the world once and remembers its entities.
    void LoadCell(core::World& world, std::int32_t x, std::int32_t y);
    /// Destroys the entities a loaded cell brought that are still alive.
    void UnloadCell(core::World& world, std::int32_t x, std::int32_t y);
    /// Books LOD residency and texture mips for every visible mesh entity
    /// by its distance to the focus.
    void RequestLodResidency(core::World& world, const glm::vec3& focus);
    /// The configuration r.worldstream applies: directory, cell size (at
    /// least 0.0001), ring (0 to 64), an emptied grid and release lists, the
    /// residency back to its defaults, enabled. The cell table, queue, cache,
    /// streamer and counters are kept.
    void Configure(std::string directory, float size, std::int32_t ring);

    bool enabled = false;
    std::string cellsDir;
    std::uint32_t maxOperationsPerTick = 4;  // cell operations, drains, promotions and texture loads per tick
    scene::StreamingGrid grid;
    std::uint32_t releaseDelay = 3;  // ticks a release record waits
    std::vector<PendingRelease> pendingReleases;
    std::vector<ReleaseRecord> released;
    scene::CellLoadCache cellLoadCache;
    std::unique_ptr<scene::CellLoadQueue> cellLoadQueue;  // attached to cellLoadCache
    rhi::TextureStreamer textureStreamer;
    scene::LodResidency residency;
    std::unordered_map<scene::CellKey, std::vector<EntityID>> cells;  // loaded cells and the entities each brought
    std::uint64_t releaseSequence = 1;
    std::uint64_t unloadedEntities = 0;
    std::uint64_t releasedRecords = 0;

private:
    // Per (mesh id, LOD) below kLodMemoIds: the LOD pass that last booked it.
    // A key booked once in a pass is requested or resident, so booking it
    // again in the same pass would change nothing; the look-up is skipped.
    static constexpr std::uint32_t kLodMemoIds = 4096;
    std::vector<std::uint32_t> m_lodBookedInPass;
    std::uint32_t m_lodPass = 0;
};

}  // namespace kavo::app
