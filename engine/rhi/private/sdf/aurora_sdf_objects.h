#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/sdf/global_sdf_gather.h"
#include "engine/rhi/private/sdf/mesh_distance_volume.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

/// Where a mesh slot's fitted distance volume lies, as the global volume's
/// shader reads it (`MeshVolume`, std430).
struct MeshVolumeRecord {
    glm::vec4 centre{0.0f};       // object space; w = 0
    glm::vec4 halfExtents{0.0f};  // object space; w = atlas layer + 1, 0 when the slot has none
};
static_assert(sizeof(MeshVolumeRecord) == 32);

/// The distance fields' Vulkan objects: the baked volume of every mesh slot,
/// the fitted volumes of the uploaded meshes' triangles, and the global
/// volume composed from the world's entities. Released by
/// Renderer::DestroyAuroraSDFs.
struct AuroraSDFObjects {
    static constexpr std::uint32_t kMeshSlots = 569;
    static constexpr std::uint32_t kFramesInFlight = 2;
    /// Fitted mesh volumes the atlas holds, one 32^3 layer each.
    static constexpr std::uint32_t kAtlasLayers = 32;
    /// The distinct baked volumes: the four primitives' (cube, plane,
    /// sphere, cylinder in slots 0..3) and the empty one that every later
    /// slot samples, since those have no analytic shape (all samples +0).
    static constexpr std::uint32_t kDistinctMeshVolumes = 5;
    static constexpr std::uint32_t kEmptyMeshVolume = kDistinctMeshVolumes - 1;

    /// The distinct volumes, 32^3 R16_SFLOAT each, shader-read-only once
    /// uploaded; MeshVolume(slot) is the one a slot's descriptor shows.
    std::array<OwnedImage, kDistinctMeshVolumes> meshVolumes{};
    VkSampler meshSdfSampler = VK_NULL_HANDLE;  // linear, clamp; also reads the global volume
    std::uint64_t meshSdfBytes = 0;             // 64 KiB per uploaded distinct volume

    /// Index into meshVolumes of the volume mesh slot `slot` samples.
    [[nodiscard]] static constexpr std::uint32_t MeshVolumeIndex(std::uint32_t slot) {
        return std::min(slot, kEmptyMeshVolume);
    }
    /// The image and view mesh slot `slot` samples (shared past the primitives).
    [[nodiscard]] const OwnedImage& MeshVolume(std::uint32_t slot) const { return meshVolumes[MeshVolumeIndex(slot)]; }

    /// 64^3 R16G16_SFLOAT (distance, record index), shader-read-only between composes.
    OwnedImage globalVolume;
    std::uint64_t globalSdfBytes = 0;
    /// Per frame in flight: the 256 entity records, host-visible, kept
    /// mapped. The host writes only the current frame slot's buffer, whose
    /// previous reader finished when that slot's fence signalled.
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> entityBuffers;
    std::array<AuroraEntity*, kFramesInFlight> entityRecords{};
    VkDescriptorSetLayout globalSetLayout = VK_NULL_HANDLE;  // storage image, storage buffer
    std::unique_ptr<vulkan::VulkanShaderModule> globalShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> globalPipeline;
    /// Per frame in flight, over that slot's entity buffer; returned with the pool.
    std::array<VkDescriptorSet, kFramesInFlight> globalSets{};
    std::uint32_t entityCount = 0;  // records of the last compose

    /// The fitted volumes of uploaded meshes stacked along z (32 x 32 x
    /// 32 * kAtlasLayers R16_SFLOAT), shader-read-only between uploads.
    OwnedImage meshAtlas;
    /// Per mesh slot, where its fitted volume lies; host-visible, kept mapped.
    std::unique_ptr<vulkan::VulkanBuffer> meshVolumeBuffer;
    MeshVolumeRecord* meshVolumeRecords = nullptr;
    /// Layers given out, in the order meshes were uploaded to new slots.
    std::uint32_t atlasLayersUsed = 0;
    /// Per mesh slot, its atlas layer + 1 (0 for none): given when a mesh is
    /// first uploaded to the slot and kept for the slot, whenever it bakes.
    std::array<std::uint32_t, kMeshSlots> slotLayers{};
    /// Per mesh slot, the uploaded mesh whose volume its layer does not hold
    /// yet: baked when a compose first gathers an entity of the slot, which
    /// is the only reader of the slot's layer and record.
    std::array<std::optional<PreparedMeshVolume>, kMeshSlots> pendingVolumes;
    std::uint32_t pendingVolumeCount = 0;

    /// Forgets every layer given and every volume waiting for its bake.
    void ForgetAtlasLayers() {
        atlasLayersUsed = 0;
        slotLayers.fill(0);
        pendingVolumes.fill(std::nullopt);
        pendingVolumeCount = 0;
    }
    /// Counts atlas uploads, so that a compose can tell its inputs changed.
    std::uint64_t atlasGeneration = 0;
    /// What the volume was last composed from: when a frame gathers the
    /// same records over the same atlas, the volume already holds them and
    /// the dispatch is skipped.
    std::vector<AuroraEntity> composedRecords;
    std::uint64_t composedGeneration = 0;
    bool composed = false;
};

}  // namespace kavo::rhi
