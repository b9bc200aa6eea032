/*
 * Turns mesh entities into per-slot GPU records, packs the slots into one capped frame array with
 * a draw command each, and formats the culling statistics. A frame runs Restart, then collection,
 * ListSizes, PlaceStaticBatch and, if candidates were written directly, SettleDirect. Both
 * collection entry points end in the same per-entity rules, so they yield the same records. While
 * m_direct is set, the candidates live in the caller's buffer and the m_direct counters describe
 * them; once it is null, the per-slot lists hold them. Placement and formatting keep no state of
 * their own.
 */
#include "engine/rhi/private/scene/static_draw_batch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <glm/geometric.hpp>

#include <fmt/format.h>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::rhi {

namespace {

// The record an entity draws with: its transform, its material (or the
// defaults) with the frame's overrides, and its lightmap. Built whole in
// registers and returned, so the caller stores each byte once.
inline InstanceData MakeInstance(const StaticDrawInputs& inputs, const Transform& transform,
                                 const core::MeshComponent& mesh, const core::MaterialParams* material,
                                 std::uint32_t textureSlot) {
    InstanceData instance;
    instance.model = transform.GetLocalMatrix();
    instance.textureSlot = textureSlot;
    if (material != nullptr) {
        instance.color = material->baseColor;
        instance.metallic = material->metallic;
        instance.roughness = material->roughness;
        instance.emissive = glm::vec4(material->emissive, 0.0f);
    } else {
        instance.color = glm::vec4(1.0f);
        instance.metallic = 0.0f;
        instance.roughness = 0.5f;
        instance.emissive = glm::vec4(0.0f);
    }
    // Runs after the defaults are filled in, so an override also replaces the 0.0 and 0.5 of an
    // entity without a material.
    if (inputs.materialMetallic >= 0.0f) {
        instance.metallic = inputs.materialMetallic;
    }
    if (inputs.materialRoughness >= 0.0f) {
        instance.roughness = inputs.materialRoughness;
    }
    // An entity with useLightmap can still end up without a lightmap, because inputs.lightmapSlot
    // itself defaults to the all-ones value.
    instance.lightmapSlot = mesh.useLightmap ? inputs.lightmapSlot : 0xFFFFFFFFu;
    return instance;
}

// Writes a whole candidate straight to `out` (which may hold anything, and is
// usually the frame's mapped candidate buffer) with nine 16-byte stores from
// registers: assembling the record in a local first cost a round trip through
// the stack per field, and reading the fields back as vectors stalled on
// store forwarding. The model matrix is the same arithmetic as
// Transform::GetLocalMatrix, lane by lane, so the bytes are identical.
static_assert(offsetof(Candidate, instance) == 0 && offsetof(InstanceData, color) == 64 &&
                  offsetof(InstanceData, textureSlot) == 80 && offsetof(InstanceData, lightmapSlot) == 92 &&
                  offsetof(InstanceData, emissive) == 96 && offsetof(Candidate, aabbMin) == 112 &&
                  offsetof(Candidate, aabbMax) == 128,
              "WriteCandidate stores the record by these offsets");
// `out` needs room for one whole Candidate but no alignment, since the stores are unaligned.
// Material defaults, overrides and the lightmap rule are repeated here from MakeInstance, which
// still serves the CPU path and builds without SSE2: a change to one must be made in both, or the
// same entity looks different depending on the path.
inline void WriteCandidate(Candidate* out, const StaticDrawInputs& inputs, const Transform& transform,
                           const core::MeshComponent& mesh, const core::MaterialParams* material,
                           std::uint32_t textureSlot, const core::AABB& local) {
#if defined(__SSE2__)
    const float x = transform.rotation.x;
    const float y = transform.rotation.y;
    const float z = transform.rotation.z;
    const float w = transform.rotation.w;
    auto* f = reinterpret_cast<float*>(out);
    // Each of the three stores is one rotation column times one scale component, with w = 0. The
    // formula gives a pure rotation only for a unit quaternion. Example: a quarter turn about z
    // has z = w = 0.7071, so the first column is (1 - 2*0.5, 2*0.5, 0) = (0, 1, 0), and scale.x =
    // 2 stores (0, 2, 0, 0).
    _mm_storeu_ps(f + 0, _mm_mul_ps(_mm_setr_ps(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z),
                                                2.0f * (x * z - w * y), 0.0f),
                                    _mm_set1_ps(transform.scale.x)));
    _mm_storeu_ps(f + 4, _mm_mul_ps(_mm_setr_ps(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z),
                                                2.0f * (y * z + w * x), 0.0f),
                                    _mm_set1_ps(transform.scale.y)));
    _mm_storeu_ps(f + 8, _mm_mul_ps(_mm_setr_ps(2.0f * (x * z + w * y), 2.0f * (y * z - w * x),
                                                1.0f - 2.0f * (x * x + y * y), 0.0f),
                                    _mm_set1_ps(transform.scale.z)));
    _mm_storeu_ps(f + 12, _mm_setr_ps(transform.position.x, transform.position.y, transform.position.z, 1.0f));
    float metallic = 0.0f;
    float roughness = 0.5f;
    if (material != nullptr) {
        // Loads four floats starting at baseColor.x, so it relies on the colour's components lying
        // next to each other in memory.
        _mm_storeu_ps(f + 16, _mm_loadu_ps(&material->baseColor.x));
        _mm_storeu_ps(f + 24, _mm_setr_ps(material->emissive.x, material->emissive.y, material->emissive.z, 0.0f));
        metallic = material->metallic;
        roughness = material->roughness;
    } else {
        _mm_storeu_ps(f + 16, _mm_set1_ps(1.0f));
        _mm_storeu_ps(f + 24, _mm_setzero_ps());
    }
    if (inputs.materialMetallic >= 0.0f) {
        metallic = inputs.materialMetallic;
    }
    if (inputs.materialRoughness >= 0.0f) {
        roughness = inputs.materialRoughness;
    }
    // The two floats share a 16-byte store with two integers, so their bit patterns are copied
    // unchanged. A numeric cast would turn a roughness of 0.5 into 0.
    std::int32_t metallicBits = 0;
    std::int32_t roughnessBits = 0;
    std::memcpy(&metallicBits, &metallic, sizeof(float));
    std::memcpy(&roughnessBits, &roughness, sizeof(float));
    const std::uint32_t lightmap = mesh.useLightmap ? inputs.lightmapSlot : 0xFFFFFFFFu;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f + 20),
                     _mm_setr_epi32(static_cast<std::int32_t>(textureSlot), metallicBits, roughnessBits,
                                    static_cast<std::int32_t>(lightmap)));
    _mm_storeu_ps(f + 28, _mm_setr_ps(local.min.x, local.min.y, local.min.z, 0.0f));
    _mm_storeu_ps(f + 32, _mm_setr_ps(local.max.x, local.max.y, local.max.z, 0.0f));
#else
    // Without SSE2 the record is assembled in a local and copied in one go, so `out` is only
    // written, never read.
    Candidate candidate;
    candidate.instance = MakeInstance(inputs, transform, mesh, material, textureSlot);
    candidate.aabbMin = glm::vec4(local.min, 0.0f);
    candidate.aabbMax = glm::vec4(local.max, 0.0f);
    std::memcpy(static_cast<void*>(out), &candidate, sizeof(Candidate));
#endif
}

}  // namespace

// Keeps pointers to both arguments, so they must outlive the collection. No direct target is set,
// so GPU-culling candidates go to the lists until Restart supplies one.
StaticDrawCollector::StaticDrawCollector(core::World& world, const StaticDrawInputs& inputs)
    : m_world(&world), m_inputs(&inputs) {}

void StaticDrawCollector::Restart(core::World& world, const StaticDrawInputs& inputs, Candidate* directTarget,
                                  std::uint32_t directCapacity) {
    m_world = &world;
    m_inputs = &inputs;
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        candidates[slot].clear();
        instances[slot].clear();
    }
    skinned.clear();
    // A direct target counts only with GPU culling; on the CPU path it is ignored and instances go
    // to the lists.
    m_direct = inputs.gpuCull ? directTarget : nullptr;
    m_directCapacity = directCapacity;
    m_directCount = 0;
    m_directLastSlot = 0;
    // Zero sizes are enough to invalidate the old m_directFirst entries, because a slot's first
    // record of the frame writes its start anew.
    m_directSizes.fill(0);
    // Forgets the last lookup, so a texture's bindless slot from an earlier frame is not reused.
    // Id 0 works as "none" because TextureSlot returns before comparing it.
    m_cachedAlbedo = 0;
    m_cachedAlbedoSlot = inputs.defaultTextureSlot;
}

// Expects textureBindlessSlot to be set, as calling an empty std::function throws; TextureSlot
// checks this first. A texture without a bindless slot caches the default, so a run of entities
// using it also costs one lookup.
std::uint32_t StaticDrawCollector::LookUpTextureSlot(std::uint32_t albedoMap) {
    const std::int32_t bindless = m_inputs->textureBindlessSlot(albedoMap);
    m_cachedAlbedo = albedoMap;
    m_cachedAlbedoSlot = bindless != -1 ? static_cast<std::uint32_t>(bindless) : m_inputs->defaultTextureSlot;
    return m_cachedAlbedoSlot;
}

// Entities of one material follow each other in a large scene: the lookup
// runs once per run of equal textures, not once per entity.
inline std::uint32_t StaticDrawCollector::TextureSlot(const core::MaterialParams* material) {
    if (material == nullptr || material->albedoMap == 0 || !m_inputs->textureBindlessSlot) {
        return m_inputs->defaultTextureSlot;
    }
    // Only the last texture is remembered: the sequence 7, 7, 7, 9, 7 makes three lookups.
    return material->albedoMap == m_cachedAlbedo ? m_cachedAlbedoSlot : LookUpTextureSlot(material->albedoMap);
}

// Direct records arrive in non-decreasing slot order, so each slot's records form one unbroken
// range and can be copied with a single assign.
void StaticDrawCollector::SpillDirect() {
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        const std::uint32_t size = m_directSizes[slot];
        if (size != 0) {
            const Candidate* first = m_direct + m_directFirst[slot];
            candidates[slot].assign(first, first + size);
        }
    }
    // From here until the next Restart, ListSizes reads the lists, CollectDirectRows takes no rows
    // and CollectRow appends to the lists.
    m_direct = nullptr;
}

// `batch` must have been placed from this collector's ListSizes, since the moves combine its
// positions with m_directFirst. Example: slots 0, 1 and 2 hold 10, 5 and 3 records and slot 1 is
// skipped; slot 2 was written at 15 but placed at 10, so its 3 records move down by 5.
void StaticDrawCollector::SettleDirect(const StaticBatch& batch) {
    if (m_direct == nullptr) {
        return;
    }
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        const std::uint32_t count = batch.placedCount[slot];
        if (count != 0 && batch.firstIndex[slot] != m_directFirst[slot]) {
            // Source and destination can overlap, for example when 20 records move down by 5,
            // which memcpy does not allow.
            std::memmove(m_direct + batch.firstIndex[slot], m_direct + m_directFirst[slot], count * sizeof(Candidate));
        }
    }
}

// Does up to four component lookups per entity, the cost CollectWorld avoids by taking the
// component arrays of a whole archetype.
void StaticDrawCollector::CollectStaticDraw(EntityID entity, const Transform& transform,
                                            const core::MeshComponent& mesh) {
    OptionalComponents optional;
    optional.layer = m_world->GetComponent<core::Layer>(entity);
    optional.material = m_world->GetComponent<core::MaterialParams>(entity);
    optional.pose = m_world->GetComponent<core::SkinnedPose>(entity);
    optional.lod = m_world->GetComponent<core::MeshLOD>(entity);
    CollectRow(entity, transform, mesh, optional);
}

void StaticDrawCollector::CollectWorld() {
    FindMeshRows(*m_world, m_rows);
    for (const MeshRows& rows : m_rows) {
        // An archetype without Layer is all on layer 0: one test for every row.
        if (rows.layers == nullptr && (m_inputs->layerMask & 1u) == 0) {
            continue;
        }
        // The direct loop runs once per archetype and this loop carries on at the row it returns:
        // 0 leaves every row to the general rules, rows.count leaves none.
        for (std::uint32_t row = CollectDirectRows(rows); row < rows.count; ++row) {
            OptionalComponents optional;
            optional.layer = rows.layers != nullptr ? rows.layers + row : nullptr;
            optional.material = rows.materials != nullptr ? rows.materials + row : nullptr;
            optional.pose = rows.poses != nullptr ? rows.poses + row : nullptr;
            optional.lod = rows.lods != nullptr ? rows.lods + row : nullptr;
            CollectRow(rows.entities[row], rows.transforms[row], rows.meshes[row], optional);
        }
    }
}

std::uint32_t StaticDrawCollector::CollectDirectRows(const MeshRows& rows) {
    // The usual large scene: GPU culling, plain static meshes whose slot is
    // their mesh id. For such an archetype the per-entity rules reduce to
    // the visible flag and the slot range, and each record goes straight to
    // the frame's buffer. The first row this loop cannot take (out of slot
    // order, or no room) is handed back to the general path.
    const StaticDrawInputs& inputs = *m_inputs;
    // Each condition rules out a per-entity decision the loop below does not make: layer masking,
    // diversion of skinned entities, a level-of-detail slot, or exclusion by meshlets. Layer 0 is
    // not tested here either, so the caller must already have checked its mask bit for archetypes
    // without Layer.
    if (m_direct == nullptr || rows.layers != nullptr || rows.poses != nullptr || rows.lods != nullptr ||
        inputs.selectMeshLod || (inputs.meshletStatic && inputs.drawnByMeshlets)) {
        return 0;
    }
    for (std::uint32_t row = 0; row < rows.count; ++row) {
        const core::MeshComponent& mesh = rows.meshes[row];
        if (!mesh.visible) {
            continue;
        }
        const std::uint32_t slot = mesh.meshID;
        if (slot >= kStaticBatchSlotCount) {
            continue;
        }
        // This row has not been recorded yet, so CollectRow handles it in full. Example: slots 3,
        // 3, 5, 4 stop at row 3; CollectRow then spills the three written records into lists 3 and
        // 5 and adds the fourth to list 4. Skipped rows take no record and so cannot break the
        // order.
        if (slot < m_directLastSlot || m_directCount == m_directCapacity) {
            return row;
        }
        // The size is still 0 only at the slot's first record, which is when its start in the
        // buffer is noted.
        if (m_directSizes[slot]++ == 0) {
            m_directFirst[slot] = m_directCount;
        }
        m_directLastSlot = slot;
        const core::MaterialParams* material = rows.materials != nullptr ? rows.materials + row : nullptr;
        WriteCandidate(m_direct + m_directCount++, inputs, rows.transforms[row], mesh, material,
                       TextureSlot(material), inputs.slotBounds[slot]);
    }
    return rows.count;
}

// Applies the full rules to one entity and sends it to one of three places: the candidates when
// the GPU culls, the skinned queue, or the CPU-culled instances. The cheap rejections come first,
// before any matrix is built.
void StaticDrawCollector::CollectRow(EntityID entity, const Transform& transform, const core::MeshComponent& mesh,
                                     const OptionalComponents& optional) {
    if (!mesh.visible) {
        return;
    }
    const std::uint32_t layer = optional.layer != nullptr ? optional.layer->layer : 0u;
    // Layers from 32 up have no bit in the mask and always pass. The range test also keeps the
    // shift below 32, beyond which it would be undefined. An entity without Layer counts as layer
    // 0.
    if (layer < 32 && (m_inputs->layerMask & (1u << layer)) == 0) {
        return;
    }
    const std::uint32_t slot =
        m_inputs->selectMeshLod
            ? m_inputs->selectMeshLod(*m_world, entity, mesh.meshID, transform)
            : SelectMeshLodSlot(optional.lod, mesh.meshID, transform.position, m_inputs->lodCameraPosition,
                                m_inputs->lodViewportHeight, m_inputs->lodFieldOfView);
    // Checked after the level-of-detail choice because that choice can replace the mesh id, and
    // the result indexes slotBounds and the per-slot lists.
    if (slot >= kStaticBatchSlotCount) {
        return;
    }
    if (m_inputs->meshletStatic && m_inputs->drawnByMeshlets && m_inputs->drawnByMeshlets(entity)) {
        return;
    }

    const core::AABB& local = m_inputs->slotBounds[slot];
    const bool skinnedDraw = optional.pose != nullptr && optional.pose->boneCount != 0;
    const std::uint32_t textureSlot = TextureSlot(optional.material);
    // Skinned entities skip this branch even with GPU culling, so they are tested against the
    // frustum on the CPU below.
    if (m_inputs->gpuCull && !skinnedDraw) {
        // The spill must come before the write: an out-of-order record would split a slot's range,
        // and one past the capacity would land outside the buffer. Afterwards m_direct is null, so
        // this same record goes into its list.
        if (m_direct != nullptr && (slot < m_directLastSlot || m_directCount == m_directCapacity)) {
            SpillDirect();
        }
        if (m_direct != nullptr) {
            if (m_directSizes[slot]++ == 0) {
                m_directFirst[slot] = m_directCount;
            }
            m_directLastSlot = slot;
            WriteCandidate(m_direct + m_directCount++, *m_inputs, transform, mesh, optional.material, textureSlot,
                           local);
            return;
        }
        std::vector<Candidate>& list = candidates[slot];
        list.emplace_back();
        WriteCandidate(&list.back(), *m_inputs, transform, mesh, optional.material, textureSlot, local);
        return;
    }
    const InstanceData instance = MakeInstance(*m_inputs, transform, mesh, optional.material, textureSlot);
    if (!m_inputs->frustum.IntersectsAABB(local.Transform(instance.model))) {
        return;
    }
    if (skinnedDraw) {
        // The texture slot, metallic and roughness are not carried over; the skinned queue gets
        // only the matrix, colour, slot, pose and emissive.
        skinned.push_back(
            SkinnedDrawEntry{instance.model, instance.color, slot, optional.pose, glm::vec3(instance.emissive)});
        return;
    }
    instances[slot].push_back(instance);
}

// Exactly one source is read per frame: direct counters, candidate lists or instance lists.
// Skinned entities are not counted, as they take no room in the batch.
std::array<std::uint32_t, kStaticBatchSlotCount> StaticDrawCollector::ListSizes() const {
    std::array<std::uint32_t, kStaticBatchSlotCount> sizes{};
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        sizes[slot] = m_direct != nullptr ? m_directSizes[slot]
                                          : static_cast<std::uint32_t>(m_inputs->gpuCull ? candidates[slot].size()
                                                                                         : instances[slot].size());
    }
    return sizes;
}

// The distance runs to the entity's position, not to its bounds. The result may lie outside the
// slot range, which the caller has to check.
std::uint32_t SelectMeshLodSlot(const core::MeshLOD* lod, std::uint32_t baseMeshId, const glm::vec3& position,
                                const glm::vec3& camera, float viewportHeight, float fieldOfView) {
    if (lod == nullptr) {
        return baseMeshId;
    }
    return lod->SelectLevel(glm::length(position - camera), viewportHeight, fieldOfView);
}

// Slots are filled in ascending order until the cap, so the highest slots lose records first.
// Example: sizes 3000, 2000 and 500 place 3000, 1096 and 0 records, starting at 0 and 3000. A slot
// that gets nothing keeps an all-zero command, which draws nothing, and its firstIndex has no
// meaning.
StaticBatch PlaceStaticBatch(const std::array<std::uint32_t, kStaticBatchSlotCount>& listSizes,
                             const std::array<StaticDrawSlot, kStaticBatchSlotCount>& slots,
                             const StaticBatchRules& rules) {
    StaticBatch batch;
    batch.allInMegabuffer = rules.megabuffersExist;
    std::uint32_t placed = 0;
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        const StaticDrawSlot& info = slots[slot];
        // A skipSlot of -1 matches no slot, since slots start at 0.
        if (listSizes[slot] == 0 || !rules.sceneDraws || static_cast<std::int32_t>(slot) == rules.skipSlot ||
            !info.hasOwnBuffers) {
            continue;
        }
        const std::uint32_t room = placed >= kMaxStaticBatchRecords ? 0u : kMaxStaticBatchRecords - placed;
        const std::uint32_t count = std::min(listSizes[slot], room);
        if (count == 0) {
            continue;
        }
        batch.placedCount[slot] = count;
        batch.firstIndex[slot] = placed;
        DrawIndexedIndirectCommand& command = batch.commands[slot];
        command.indexCount = info.indexCount;
        command.instanceCount = rules.gpuCull ? 0u : count;
        // A slot outside the megabuffer is drawn from the start of its own buffers, so both
        // offsets are 0 and its megabuffer fields are not used.
        command.firstIndex = info.inMegabuffer ? info.megabufferFirstIndex : 0u;
        command.vertexOffset = info.inMegabuffer ? info.megabufferVertexBase : 0;
        // Equals firstIndex of the slot, so in Vulkan the draw's instance index starts at the
        // slot's first record in the shared array.
        command.firstInstance = placed;
        placed += count;
        // Only placed slots can clear the flag; an empty or skipped slot outside the megabuffer
        // does not prevent the single multi-draw call.
        if (!info.inMegabuffer) {
            batch.allInMegabuffer = false;
        }
    }
    batch.total = placed;
    return batch;
}

bool UseMultiDrawIndirect(bool mdiSetting, bool deviceSupportsMdi, bool allInMegabuffer) {
    return mdiSetting && deviceSupportsMdi && allInMegabuffer;
}

bool AdvanceCullStatsCounter(std::uint32_t& frames) {
    if (++frames < kCullStatsInterval) {
        return false;
    }
    frames = 0;
    return true;
}

// `total` covers every slot but the brackets show only the first four, so their sum can be smaller
// than the total.
std::string FormatCullSummary(bool gpuCull, std::uint32_t total,
                              const std::array<std::uint32_t, kStaticBatchSlotCount>& counts) {
    if (gpuCull) {
        return fmt::format("[cull] gpu: {} candidates across slots [{}/{}/{}/{}]", total, counts[0], counts[1],
                           counts[2], counts[3]);
    }
    return fmt::format("[cull] cpu: {} instances drawn across slots [{}/{}/{}/{}]", total, counts[0], counts[1],
                       counts[2], counts[3]);
}

std::array<std::string, 2> FormatCullStats(const std::array<std::uint32_t, kStaticBatchSlotCount>& counts,
                                           const std::array<StaticDrawSlot, kStaticBatchSlotCount>& slots,
                                           bool allInMegabuffer) {
    struct Heavy {
        std::uint32_t slot = 0;
        std::uint64_t triangles = 0;
    };
    std::uint32_t drawSlots = 0;
    std::uint32_t outside = 0;
    std::uint64_t instances = 0;
    std::uint64_t triangles = 0;
    std::vector<Heavy> heavy;
    for (std::uint32_t slot = 0; slot < kStaticBatchSlotCount; ++slot) {
        if (counts[slot] == 0 || !slots[slot].hasOwnBuffers) {
            continue;
        }
        ++drawSlots;
        if (!slots[slot].inMegabuffer) {
            ++outside;
        }
        // Widened before multiplying because the product can exceed 32 bits: 4096 instances of
        // 2,000,000 triangles make 8,192,000,000. The integer division drops an incomplete last
        // triangle.
        const std::uint64_t slotTriangles =
            static_cast<std::uint64_t>(counts[slot]) * static_cast<std::uint64_t>(slots[slot].indexCount / 3);
        instances += counts[slot];
        triangles += slotTriangles;
        heavy.push_back({slot, slotTriangles});
    }
    // Stable: of two slots with equal triangles the earlier one stays first.
    std::stable_sort(heavy.begin(), heavy.end(),
                     [](const Heavy& a, const Heavy& b) { return a.triangles > b.triangles; });
    // The totals were summed in the loop above, so cutting the list to six does not change them.
    if (heavy.size() > 6) {
        heavy.resize(6);
    }
    std::string list;
    // Each entry brings its own leading space: 10 instances of a 36-index mesh in slot 3 give "
    // slot3=10x12(120 tris)". With no drawn slots the second line ends at its colon.
    for (const Heavy& h : heavy) {
        list +=
            fmt::format(" slot{}={}x{}({} tris)", h.slot, counts[h.slot], slots[h.slot].indexCount / 3, h.triangles);
    }
    return {fmt::format("[cull] {} draw slots ({} outside the megabuffer, allInMega={}), {} instances, {} triangles",
                        drawSlots, outside, allInMegabuffer ? 1 : 0, instances, triangles),
            fmt::format("[cull] heaviest slots:{}", list)};
}

}  // namespace kavo::rhi
