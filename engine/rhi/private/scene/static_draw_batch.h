#pragma once

// The CPU side of the static draw batch: per-entity collection into per-slot
// lists, placement of the lists into one frame array under the 4096-record
// cap, the indirect command array, the draw-path choice and the "[cull]"
// statistics text. Everything here is plain data and pure functions, so the
// renderer's batch recording stays a thin layer over it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/math/aabb.h"
#include "engine/core/ecs/entity_id.h"
#include "engine/core/math/frustum.h"
#include "engine/rhi/private/scene/mesh_rows.h"  // also declares the components read here

namespace kavo::rhi {

/// Mesh slots (ids 0..568) and so entries of the indirect command array.
inline constexpr std::uint32_t kStaticBatchSlotCount = 569;
/// Records placed into one frame's batch at most (the instance buffer's size).
inline constexpr std::uint32_t kMaxStaticBatchRecords = 4096;
/// Vertical field of view (radians, 60 degrees) of the level-of-detail choice.
inline constexpr float kLodFieldOfView = 1.0471976f;
/// Frames with records between two statistics reports.
inline constexpr std::uint32_t kCullStatsInterval = 60;

/// One drawn instance as the scene vertex shader reads it from `Instances`
/// (112 bytes). The scene push-constant block has the same layout.
struct InstanceData {
    glm::mat4 model{1.0f};
    glm::vec4 color{1.0f};
    std::uint32_t textureSlot = 0;  // bindless slot of the base-colour texture
    float metallic = 0.0f;
    float roughness = 0.5f;
    std::uint32_t lightmapSlot = 0xFFFFFFFFu;  // all bits set: no lightmap
    glm::vec4 emissive{0.0f};                  // rgb, w = 0
};
static_assert(sizeof(InstanceData) == 112, "InstanceData is a 112-byte GPU record");

/// The scene pipelines' 112-byte push-constant block (vertex and fragment
/// stages); `color` is the shaders' `objectColor`, whose alpha below -0.5 makes
/// every draw read its InstanceData from the instance buffer instead.
using ScenePushConstants = InstanceData;

/// One GPU-culling candidate (144 bytes): the instance, then the slot's local
/// bounds (w = 0), which the cull shader transforms by `model`.
struct Candidate {
    InstanceData instance;
    glm::vec4 aabbMin{0.0f};
    glm::vec4 aabbMax{0.0f};
};
static_assert(sizeof(Candidate) == 144, "Candidate is a 144-byte GPU record");

/// Vulkan's indexed-indirect draw command (20 bytes), one per mesh slot.
struct DrawIndexedIndirectCommand {
    std::uint32_t indexCount = 0;
    std::uint32_t instanceCount = 0;
    std::uint32_t firstIndex = 0;
    std::int32_t vertexOffset = 0;
    std::uint32_t firstInstance = 0;
};
static_assert(sizeof(DrawIndexedIndirectCommand) == 20);
inline constexpr std::uint64_t kIndirectCommandArrayBytes =
    static_cast<std::uint64_t>(kStaticBatchSlotCount) * sizeof(DrawIndexedIndirectCommand);

/// One skinned entity diverted from the batch, drawn by the skinned queue.
struct SkinnedDrawEntry {
    glm::mat4 model{1.0f};
    glm::vec4 baseColor{1.0f};
    std::uint32_t meshSlot = 0;
    const core::SkinnedPose* pose = nullptr;  // the entity's component, read when drawn this frame
    glm::vec3 emissive{0.0f};
};

/// What placement and recording read of one mesh slot.
struct StaticDrawSlot {
    bool hasOwnBuffers = false;  // own vertex and index buffers
    std::uint32_t indexCount = 0;
    bool inMegabuffer = false;
    std::int32_t megabufferVertexBase = -1;
    std::uint32_t megabufferFirstIndex = 0;
};

/// The frame's inputs to collection.
struct StaticDrawInputs {
    std::uint32_t layerMask = 0xFFFFFFFFu;
    bool gpuCull = false;            // r.cull: candidates, no CPU test
    bool meshletStatic = false;      // r.meshlet_demo and r.meshlet.static both on
    float materialMetallic = -1.0f;  // r.material.metallic; >= 0 replaces every entity's
    float materialRoughness = -1.0f;
    std::uint32_t defaultTextureSlot = 0;
    std::uint32_t lightmapSlot = 0xFFFFFFFFu;  // for entities with useLightmap
    core::Frustum frustum;
    std::array<core::AABB, kStaticBatchSlotCount> slotBounds{};  // local bounds per slot
    /// Where level-of-detail distances are measured from, and the viewport
    /// height and vertical field of view (radians) of the choice: an entity
    /// with a MeshLOD draws the level for its distance (SelectMeshLodSlot).
    glm::vec3 lodCameraPosition{0.0f};
    float lodViewportHeight = 0.0f;
    float lodFieldOfView = kLodFieldOfView;
    /// When set, replaces the built-in choice above with a call per entity.
    std::function<std::uint32_t(core::World&, EntityID, std::uint32_t, const Transform&)> selectMeshLod;
    /// A texture id's bindless slot, -1 when it has none.
    std::function<std::int32_t(std::uint32_t)> textureBindlessSlot;
    /// True when the meshlet visibility pass draws this entity.
    std::function<bool(EntityID)> drawnByMeshlets;
};

struct StaticBatch;

/// Per-frame collection of the batch: one CollectStaticDraw call per entity
/// with Transform and MeshComponent, in ForEach order.
class StaticDrawCollector {
public:
    /// A collector without a frame yet; Restart gives it one.
    StaticDrawCollector() = default;
    StaticDrawCollector(core::World& world, const StaticDrawInputs& inputs);
    /// Starts another frame on the same lists: empties them but keeps their
    /// capacity, so a steady scene collects without allocating.
    ///
    /// With `directTarget` (room for `directCapacity` records, normally the
    /// frame's mapped candidate buffer) GPU-culling candidates are written
    /// there as they arrive instead of into the lists, for as long as they
    /// come in slot order and fit: the usual large scene then writes each
    /// record once. The first candidate that breaks either rule moves what
    /// was written into the lists, and collection goes on there.
    void Restart(core::World& world, const StaticDrawInputs& inputs, Candidate* directTarget = nullptr,
                 std::uint32_t directCapacity = 0);

    /// Sorts one entity into its slot's candidate or instance list or the
    /// skinned queue; invisible, masked, out-of-range and (CPU path) culled
    /// entities are dropped.
    void CollectStaticDraw(EntityID entity, const Transform& transform, const core::MeshComponent& mesh);

    /// CollectStaticDraw for every entity with Transform and MeshComponent in
    /// ForEach order (archetypes in creation order, rows in row order). The
    /// optional components are found once per archetype, not per entity,
    /// which keeps the per-entity cost of a large scene to its own record.
    void CollectWorld();

    std::array<std::vector<Candidate>, kStaticBatchSlotCount> candidates;
    std::array<std::vector<InstanceData>, kStaticBatchSlotCount> instances;
    std::vector<SkinnedDrawEntry> skinned;

    /// Sizes of the lists of the active path (candidates with GPU culling),
    /// counting the candidates written to the direct target.
    [[nodiscard]] std::array<std::uint32_t, kStaticBatchSlotCount> ListSizes() const;

    /// True when every candidate of the frame went to the direct target.
    [[nodiscard]] bool WroteDirectly() const { return m_direct != nullptr; }

    /// Moves each placed slot's directly written candidates to where `batch`
    /// put them (placement drops slots and never moves a slot later, so
    /// the moves run forwards in slot order). Afterwards the target holds
    /// what uploading the lists would have written.
    void SettleDirect(const StaticBatch& batch);

private:
    /// The components besides Transform and MeshComponent that collection
    /// reads; null where the entity has none.
    struct OptionalComponents {
        const core::Layer* layer = nullptr;
        const core::MaterialParams* material = nullptr;
        const core::SkinnedPose* pose = nullptr;
        const core::MeshLOD* lod = nullptr;
    };
    void CollectRow(EntityID entity, const Transform& transform, const core::MeshComponent& mesh,
                    const OptionalComponents& optional);
    /// Collects the archetype's leading rows that need none of the general
    /// rules into the direct target; returns the first row left to CollectRow.
    [[nodiscard]] std::uint32_t CollectDirectRows(const MeshRows& rows);
    /// The bindless slot of the material's albedo texture, or the default.
    [[nodiscard]] std::uint32_t TextureSlot(const core::MaterialParams* material);
    [[nodiscard]] std::uint32_t LookUpTextureSlot(std::uint32_t albedoMap);
    /// Copies the directly written candidates into the lists and stops
    /// writing directly.
    void SpillDirect();

    core::World* m_world = nullptr;
    const StaticDrawInputs* m_inputs = nullptr;
    Candidate* m_direct = nullptr;
    std::uint32_t m_directCapacity = 0;
    std::uint32_t m_directCount = 0;
    std::uint32_t m_directLastSlot = 0;
    std::array<std::uint32_t, kStaticBatchSlotCount> m_directFirst{};  // valid where m_directSizes > 0
    std::array<std::uint32_t, kStaticBatchSlotCount> m_directSizes{};
    std::uint32_t m_cachedAlbedo = 0;  // texture id of the last lookup, 0 for none
    std::uint32_t m_cachedAlbedoSlot = 0;
    std::vector<MeshRows> m_rows;  // kept for its capacity
};

/// The slot an entity with base mesh `baseMeshId` draws: its MeshLOD's level
/// for the distance from `camera`, or the base mesh without one.
[[nodiscard]] std::uint32_t SelectMeshLodSlot(const core::MeshLOD* lod, std::uint32_t baseMeshId,
                                              const glm::vec3& position, const glm::vec3& camera,
                                              float viewportHeight, float fieldOfView);

/// The rules of placement other than the slots themselves.
struct StaticBatchRules {
    bool gpuCull = false;           // instance counts 0 (the cull pass raises them)
    bool sceneDraws = true;         // r.scene.draws
    std::int32_t skipSlot = -1;     // r.scene.skipslot
    bool megabuffersExist = false;  // both megabuffers were made
};

/// The frame's batch: where each slot's records went and its draw command.
struct StaticBatch {
    std::array<DrawIndexedIndirectCommand, kStaticBatchSlotCount> commands{};
    std::array<std::uint32_t, kStaticBatchSlotCount> placedCount{};  // records of the slot in the batch
    std::array<std::uint32_t, kStaticBatchSlotCount> firstIndex{};   // first record of the slot in the array
    std::uint32_t total = 0;                                         // records placed, <= 4096
    bool allInMegabuffer = false;
};

/// Places the slots' lists in slot order under the 4096-record cap and writes
/// each placed slot's command.
[[nodiscard]] StaticBatch PlaceStaticBatch(const std::array<std::uint32_t, kStaticBatchSlotCount>& listSizes,
                                           const std::array<StaticDrawSlot, kStaticBatchSlotCount>& slots,
                                           const StaticBatchRules& rules);

/// The frame's record array: each placed slot's first placedCount records.
template <typename Record>
[[nodiscard]] std::vector<Record> GatherPlacedRecords(
    const std::array<std::vector<Record>, kStaticBatchSlotCount>& lists, const StaticBatch& batch) {
    std::vector<Record> records;
    records.reserve(batch.total);
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        const std::uint32_t count = batch.placedCount[slot];
        records.insert(records.end(), lists[slot].begin(), lists[slot].begin() + count);
    }
    return records;
}

/// One multi-draw-indirect call for all slots needs r.mdi, the device's
/// multi-draw-indirect and every placed slot in the megabuffers.
[[nodiscard]] bool UseMultiDrawIndirect(bool mdiSetting, bool deviceSupportsMdi, bool allInMegabuffer);

/// Counts one frame with records; true on every 60th (the counter then
/// returns to 0), when the report is due.
[[nodiscard]] bool AdvanceCullStatsCounter(std::uint32_t& frames);

/// "[cull] gpu: ..." or "[cull] cpu: ..." with the total and slots 0..3.
[[nodiscard]] std::string FormatCullSummary(bool gpuCull, std::uint32_t total,
                                            const std::array<std::uint32_t, kStaticBatchSlotCount>& counts);

/// The two detailed lines: slot, instance and triangle totals, then the six
/// heaviest slots by triangles.
[[nodiscard]] std::array<std::string, 2> FormatCullStats(const std::array<std::uint32_t, kStaticBatchSlotCount>& counts,
                                                         const std::array<StaticDrawSlot, kStaticBatchSlotCount>& slots,
                                                         bool allInMegabuffer);

}  // namespace kavo::rhi
