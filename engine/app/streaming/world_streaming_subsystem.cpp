/*
 * Turns a moving focus point into loaded and destroyed entities. Each enabled tick lets the grid
 * work out cell operations, carries out a bounded share of them through LoadCell and UnloadCell,
 * then drains the load queue, ages the release records and books mesh LODs and texture mips by
 * distance. The cells table links the two directions: LoadCell stores the entity ids a file
 * brought, and UnloadCell destroys exactly those. Until Configure sets the folder and the enabled
 * flag, Tick returns at once.
 */
#include "engine/app/streaming/world_streaming_subsystem.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include <glm/geometric.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/scene/scene_file.h"

namespace kavo::app {
namespace {

using core::Log;
using core::LogLevel;

constexpr const char* kCellLoadTag = "CellStreamer v1";
constexpr std::uint32_t kMaxTextureMip = 10;

// Copies the request's bytes through; the queue only books the request.
scene::CellLoadResult PassThrough(const scene::CellLoadRequest& request) {
    scene::CellLoadResult result;
    result.bytes = request.bytes;
    result.ok = true;
    return result;
}

}  // namespace

// The queue keeps a pointer to cellLoadCache, so that member must stay declared before
// cellLoadQueue: it is then built first and destroyed last.
WorldStreamingSubsystem::WorldStreamingSubsystem()
    : cellLoadQueue(std::make_unique<scene::CellLoadQueue>(&cellLoadCache)) {}

void WorldStreamingSubsystem::Tick(core::World& world, const glm::vec3& focus) {
    if (!enabled) {
        return;
    }
    grid.Update(focus);
    const std::vector<scene::CellOperation>& pending = grid.Operations();
    // Copied out before ConsumeOperations, since pending refers to the grid's own list. With 10
    // operations pending and a limit of 4, this tick handles the first 4 and leaves the rest to
    // later ticks.
    const std::vector<scene::CellOperation> operations(
        pending.begin(),
        pending.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(pending.size(), maxOperationsPerTick)));
    grid.ConsumeOperations(maxOperationsPerTick);
    for (const scene::CellOperation& op : operations) {
        if (op.load) {
            LoadCell(world, op.x, op.y);
        } else {
            UnloadCell(world, op.x, op.y);
        }
    }

    cellLoadQueue->Drain(PassThrough, maxOperationsPerTick);

    // Records added by UnloadCell above are counted down in this same tick: a delay of 3 goes to 2
    // now, 1 on the next tick and 0 on the one after, when the record is released.
    for (auto it = pendingReleases.begin(); it != pendingReleases.end();) {
        if (it->countdown != 0 && --it->countdown == 0) {
            released.push_back(it->record);
            it = pendingReleases.erase(it);
        } else {
            ++it;
        }
    }
    // Also counts records that UnloadCell put straight into the list because the delay was zero.
    releasedRecords += released.size();
    released.clear();

    // Booked before Promote and PumpFrame, so this tick's requests can be served in the same tick.
    RequestLodResidency(world, focus);
    residency.Promote(maxOperationsPerTick);
    // The loads keep running; nothing here waits for them.
    (void)textureStreamer.PumpFrame(maxOperationsPerTick);
}

std::string WorldStreamingSubsystem::CellPath(std::int32_t x, std::int32_t y) const {
    return cellsDir + "/cell_" + std::to_string(x) + "_" + std::to_string(y) + ".json";
}

void WorldStreamingSubsystem::LoadCell(core::World& world, std::int32_t x, std::int32_t y) {
    const scene::CellKey key = scene::MakeCellKey(x, y);
    // Missing and failed cells have an entry too, an empty one, so the disk is not tried again
    // until UnloadCell erases it.
    if (cells.count(key) != 0) {
        return;
    }
    const std::string path = CellPath(x, y);
    std::error_code error;
    // The disk only: a cell inside a mounted pak counts as missing.
    if (!std::filesystem::exists(path, error) || error) {
        cells[key] = {};
        return;
    }

    scene::CellLoadRequest request;
    request.path = path;
    request.tag = kCellLoadTag;
    request.completion = [](const scene::CellLoadResult&) {};
    // This request is bookkeeping beside the real load: the entities come from the LoadScene call
    // below, which runs within this tick.
    cellLoadQueue->fifo.push_back(std::move(request));

    const std::vector<core::EntitySlot>& slots = world.GetSlots();
    // LoadScene does not report what it created, so slots are compared before and after. A slot
    // that was dead (stored as 0) and is now alive at generation 3 counts as brought; one alive at
    // generation 3 both times does not.
    std::vector<std::uint32_t> liveBefore(slots.size(), 0);  // generation of each live slot, else 0
    for (std::size_t i = 0; i < slots.size(); ++i) {
        liveBefore[i] = slots[i].alive ? slots[i].generation : 0;
    }
    // The user named the cell folder, so the path is opened as given.
    if (!scene::LoadScene(world, path, core::VfsPathSource::User)) {
        cells[key] = {};
        return;
    }
    std::vector<EntityID> brought;
    const std::vector<core::EntitySlot>& after = world.GetSlots();
    for (std::size_t i = 0; i < after.size(); ++i) {
        const core::EntitySlot& slot = after[i];
        if (slot.alive && slot.generation != 0 && (i >= liveBefore.size() || liveBefore[i] != slot.generation)) {
            brought.push_back(EntityID{static_cast<std::uint32_t>(i), slot.generation});
        }
    }
    Log(LogLevel::Info, "App", "Streamed in cell ({},{}) - {} entities", x, y, brought.size());
    cells[key] = std::move(brought);
}

void WorldStreamingSubsystem::UnloadCell(core::World& world, std::int32_t x, std::int32_t y) {
    const auto found = cells.find(scene::MakeCellKey(x, y));
    if (found == cells.end()) {
        return;
    }
    for (const EntityID& id : found->second) {
        if (!world.IsAlive(id)) {
            continue;  // destroyed elsewhere
        }
        // The record is statistics only; the entity itself is destroyed right below, whatever the
        // delay.
        const ReleaseRecord record{releaseSequence++, 2, 20};
        if (releaseDelay == 0) {
            released.push_back(record);
        } else {
            pendingReleases.push_back(PendingRelease{record, releaseDelay});
        }
        ++unloadedEntities;
        world.DestroyEntity(id);
    }
    Log(LogLevel::Info, "App", "Streamed out cell ({},{}) - {} entities", x, y, found->second.size());
    // Without the erase, LoadCell would take the cell as loaded and never bring it back.
    cells.erase(found);
}

void WorldStreamingSubsystem::RequestLodResidency(core::World& world, const glm::vec3& focus) {
    const float nearDistance = residency.near;
    const float farDistance = residency.far;
    // The floors keep log2 away from zero and the later division away from a zero span, as when
    // near equals far.
    const float logNear = std::log2(std::max(nearDistance, 0.001f));
    const float logSpan = std::max(std::log2(std::max(farDistance, 0.001f)) - logNear, 0.000001f);
    // Stamp 0 means never booked, so pass numbers start at 1 and skip 0 on wrap-around.
    if (++m_lodPass == 0) {  // wrapped: forget every stamp
        std::fill(m_lodBookedInPass.begin(), m_lodBookedInPass.end(), 0u);
        m_lodPass = 1;
    }
    world.ForEach<Transform, core::MeshComponent>([&](Transform& transform, core::MeshComponent& mesh) {
        if (!mesh.visible) {
            return;
        }
        const float distance = glm::distance(transform.position, focus);
        std::int32_t lod = 0;
        if (distance <= nearDistance) {
            lod = 0;
        } else if (distance >= farDistance) {
            lod = 3;
        } else {
            // LOD grows with the logarithm of distance. With near 10 and far 80 the span is 3
            // doublings, so distance 20 gives LOD 1 and distance 40 gives LOD 2.
            const float scaled = 3.0f * (std::log2(std::max(distance, 0.001f)) - logNear) / logSpan;
            lod = std::clamp(static_cast<std::int32_t>(std::round(scaled)), 0, 3);
        }
        if (mesh.meshID < kLodMemoIds) {
            const std::size_t slot = static_cast<std::size_t>(mesh.meshID) * 4 + static_cast<std::size_t>(lod);
            // Sized once, on first use, to 4096 ids times 4 LODs.
            if (m_lodBookedInPass.size() <= slot) {
                m_lodBookedInPass.resize(static_cast<std::size_t>(kLodMemoIds) * 4, 0u);
            }
            if (m_lodBookedInPass[slot] != m_lodPass) {
                m_lodBookedInPass[slot] = m_lodPass;
                // The booked size halves per LOD, from 1048576 at LOD 0 to 131072 at LOD 3. The
                // distance passed is that of the first entity met with this mesh and LOD.
                residency.Request(static_cast<std::int32_t>(mesh.meshID), lod, std::uint64_t{1048576} >> lod, distance);
            }
        } else {
            // Ids of 4096 and above have no stamp and are booked for every entity.
            residency.Request(static_cast<std::int32_t>(mesh.meshID), lod, std::uint64_t{1048576} >> lod, distance);
        }
        // The mesh id doubles as the texture id; the nearer, the later served.
        textureStreamer.RequestMip(
            mesh.meshID, std::min<std::uint32_t>(static_cast<std::uint32_t>(lod) + 2, kMaxTextureMip), distance);
    });
}

// Loaded cells stay in the table, so a cell the emptied grid asks for again is not loaded twice.
// Release records still waiting are dropped without being added to releasedRecords.
void WorldStreamingSubsystem::Configure(std::string directory, float size, std::int32_t ring) {
    cellsDir = std::move(directory);
    grid.cellSize = std::max(size, 0.0001f);
    grid.radius = std::clamp(ring, 0, scene::StreamingGrid::kMaxRadius);
    grid.Clear();
    releaseDelay = 3;
    pendingReleases.clear();
    released.clear();
    residency.Reset();
    enabled = true;
}

}  // namespace kavo::app
