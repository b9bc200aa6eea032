#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/sdf/global_sdf_gather.h"
#include "engine/rhi/private/sdf/mesh_distance_volume.h"
#include "engine/rhi/private/sdf/mesh_volume_record.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::core {
class World;
}

namespace kavo::rhi {

struct MeshData;

/// What a compose reads besides the world.
struct GlobalVolumeComposeInputs {
    /// A pass reads the volume this frame: the screen probes or a
    /// distance-field view.
    bool read = false;
    /// The default ground is drawn, so the field holds it too.
    bool groundPlane = false;
};

/// The distance fields: the baked volume of every mesh slot (at start-up,
/// the four primitives' and one empty volume that the other slots share),
/// the fitted volumes of uploaded meshes' triangles in one atlas (baked when
/// a compose first needs them), and the global volume composed from the
/// world's mesh entities by a compute pass. Owns the volumes, their sampler,
/// the compose pipeline, its per-frame entity buffers and sets; made once at
/// start-up and released as a whole. The screen probes, the surface cache
/// and the composite's views read the volumes through the accessors.
class DistanceFields {
public:
    static constexpr std::uint32_t kMeshSlots = 569;
    static constexpr std::uint32_t kFramesInFlight = 2;
    /// Fitted mesh volumes the atlas holds, one 32^3 layer each.
    static constexpr std::uint32_t kAtlasLayers = 32;
    /// The distinct baked volumes: the four primitives' (cube, plane,
    /// sphere, cylinder in slots 0..3) and the empty one that every later
    /// slot samples, since those have no analytic shape (all samples +0).
    static constexpr std::uint32_t kDistinctMeshVolumes = 5;
    static constexpr std::uint32_t kEmptyMeshVolume = kDistinctMeshVolumes - 1;

    DistanceFields();
    ~DistanceFields();
    DistanceFields(const DistanceFields&) = delete;
    DistanceFields& operator=(const DistanceFields&) = delete;

    /// Bakes and uploads, in one submission, the mesh volumes of the 569
    /// slots (one line per slot): the four primitives' and the empty one
    /// that every later slot's view shows. Makes their sampler. False when a
    /// volume or the sampler could not be made (the others stay).
    bool CreateMeshVolumes(vulkan::VulkanDevice& device);
    /// The global volume, the mesh-volume atlas and its records, the
    /// per-frame entity buffers and sets and the compose pipeline; composes
    /// the empty volume once. False when the shader or pipeline cannot be made.
    bool CreateGlobalVolume(const FramePassSetup& setup);
    /// Gathers this frame's entity records and records the compose while a
    /// pass reads the volume, baking first the fitted volumes of the
    /// gathered meshes that have none yet; otherwise the volume keeps its
    /// contents. A frame that gathers the records of the last compose over
    /// the same atlas records nothing.
    void Compose(vulkan::VulkanDevice& device, const FramePassContext& frame, core::World& world,
                 const GlobalVolumeComposeInputs& inputs);
    /// Gives a mesh uploaded to `slot` (past the four primitives) its layer
    /// of the atlas the global volume reads, so that entities of the slot
    /// take the mesh's own shape there: its triangles are baked into a
    /// distance volume fitted to its bounds when a compose first gathers an
    /// entity of the slot. A slot given a layer before keeps it; false (one
    /// log line) when the atlas is full or the mesh has nothing to bake, and
    /// the slot then keeps what it had.
    bool AssignMeshVolume(std::uint32_t slot, const MeshData& mesh);
    /// Releases the mesh volumes, their sampler and the global volume's
    /// objects (its sets go back with their pool).
    void Destroy(VkDevice device);

    /// Index into the distinct volumes of the volume mesh slot `slot` samples.
    [[nodiscard]] static constexpr std::uint32_t MeshVolumeIndex(std::uint32_t slot) {
        return std::min(slot, kEmptyMeshVolume);
    }
    /// The image and view mesh slot `slot` samples (shared past the primitives).
    [[nodiscard]] const OwnedImage& MeshVolume(std::uint32_t slot) const {
        return m_meshVolumes[MeshVolumeIndex(slot)];
    }
    /// Linear, clamped; reads the mesh volumes, the atlas and the global volume.
    [[nodiscard]] VkSampler Sampler() const { return m_sampler; }
    /// 64 KiB per uploaded distinct volume.
    [[nodiscard]] std::uint64_t MeshVolumeBytes() const { return m_meshVolumeBytes; }
    /// Whether the mesh volumes were filled: only then may a slot's view be published.
    [[nodiscard]] bool MeshVolumesUploaded() const { return m_meshVolumeBytes != 0; }

    [[nodiscard]] const OwnedImage& GlobalVolume() const { return m_globalVolume; }
    [[nodiscard]] bool HasComposePipeline() const { return m_composePipeline != nullptr; }
    /// Frame slot `slot`'s entity records: the buffer, null when absent, and
    /// its mapped records.
    [[nodiscard]] const vulkan::VulkanBuffer* EntityBuffer(std::uint32_t slot) const {
        return m_entityBuffers[slot].get();
    }
    [[nodiscard]] const AuroraEntity* EntityRecords(std::uint32_t slot) const { return m_entityRecords[slot]; }
    /// Frame slot `slot`'s compose set.
    [[nodiscard]] VkDescriptorSet ComposeSet(std::uint32_t slot) const { return m_composeSets[slot]; }
    /// Records of the last compose.
    [[nodiscard]] std::uint32_t EntityCount() const { return m_entityCount; }

    /// The fitted volumes stacked along z, shader-read-only between uploads.
    [[nodiscard]] const OwnedImage& MeshAtlas() const { return m_meshAtlas; }
    /// Layers given out so far.
    [[nodiscard]] std::uint32_t AtlasLayersUsed() const { return m_atlasLayersUsed; }
    /// Mesh slot `slot`'s atlas layer + 1, 0 for none.
    [[nodiscard]] std::uint32_t SlotLayer(std::uint32_t slot) const { return m_slotLayers[slot]; }
    /// Where mesh slot `slot`'s fitted volume lies, as the compose reads it.
    [[nodiscard]] const MeshVolumeRecord& VolumeRecord(std::uint32_t slot) const { return m_meshVolumeRecords[slot]; }
    /// Whether mesh slot `slot` waits for the bake of its fitted volume.
    [[nodiscard]] bool VolumePending(std::uint32_t slot) const { return m_pendingVolumes[slot].has_value(); }
    [[nodiscard]] std::uint32_t PendingVolumeCount() const { return m_pendingVolumeCount; }
    /// Counts atlas uploads.
    [[nodiscard]] std::uint64_t AtlasGeneration() const { return m_atlasGeneration; }

private:
    /// Forgets every layer given and every volume waiting for its bake.
    void ForgetAtlasLayers();
    /// Bakes the fitted volumes that the atlas does not hold yet of the mesh
    /// slots these records use, uploads them into their layers in one
    /// submission and publishes their records. True when the atlas changed.
    bool BakeNeededMeshVolumes(vulkan::VulkanDevice& device, std::span<const AuroraEntity> records);

    /// The distinct volumes, 32^3 R16_SFLOAT each, shader-read-only once
    /// uploaded; MeshVolume(slot) is the one a slot's descriptor shows.
    std::array<OwnedImage, kDistinctMeshVolumes> m_meshVolumes{};
    VkSampler m_sampler = VK_NULL_HANDLE;  // linear, clamp; also reads the global volume
    std::uint64_t m_meshVolumeBytes = 0;

    /// kGlobalSdfResolution^3 R16G16_SFLOAT (distance, record index),
    /// shader-read-only between composes.
    OwnedImage m_globalVolume;
    std::uint64_t m_globalVolumeBytes = 0;
    /// Per frame in flight: the 256 entity records, host-visible, kept
    /// mapped. The host writes only the current frame slot's buffer, whose
    /// previous reader finished when that slot's fence signalled.
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> m_entityBuffers;
    std::array<AuroraEntity*, kFramesInFlight> m_entityRecords{};
    VkDescriptorSetLayout m_composeSetLayout = VK_NULL_HANDLE;  // volume, records, atlas, atlas records
    std::unique_ptr<vulkan::VulkanShaderModule> m_composeShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_composePipeline;
    /// Per frame in flight, over that slot's entity buffer; returned with the pool.
    std::array<VkDescriptorSet, kFramesInFlight> m_composeSets{};
    std::uint32_t m_entityCount = 0;  // records of the last compose

    /// The fitted volumes of uploaded meshes stacked along z (32 x 32 x
    /// 32 * kAtlasLayers R16_SFLOAT), shader-read-only between uploads.
    OwnedImage m_meshAtlas;
    /// Per mesh slot, where its fitted volume lies; host-visible, kept mapped.
    std::unique_ptr<vulkan::VulkanBuffer> m_meshVolumeBuffer;
    MeshVolumeRecord* m_meshVolumeRecords = nullptr;
    /// Layers given out, in the order meshes were uploaded to new slots.
    std::uint32_t m_atlasLayersUsed = 0;
    /// Per mesh slot, its atlas layer + 1 (0 for none): given when a mesh is
    /// first uploaded to the slot and kept for the slot, whenever it bakes.
    std::array<std::uint32_t, kMeshSlots> m_slotLayers{};
    /// Per mesh slot, the uploaded mesh whose volume its layer does not hold
    /// yet: baked when a compose first gathers an entity of the slot, which
    /// is the only reader of the slot's layer and record.
    std::array<std::optional<PreparedMeshVolume>, kMeshSlots> m_pendingVolumes;
    std::uint32_t m_pendingVolumeCount = 0;
    /// Counts atlas uploads, so that a compose can tell its inputs changed.
    std::uint64_t m_atlasGeneration = 0;
    /// What the volume was last composed from: when a frame gathers the
    /// same records over the same atlas, the volume already holds them and
    /// the dispatch is skipped.
    std::vector<AuroraEntity> m_composedRecords;
    std::uint64_t m_composedGeneration = 0;
    bool m_composed = false;
};

}  // namespace kavo::rhi
