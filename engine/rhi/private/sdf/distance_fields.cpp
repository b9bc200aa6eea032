// The distance fields: the baked volume of every mesh slot (at start-up, the
// four primitives' and one empty volume that the other slots share, uploaded
// together), the fitted volumes of uploaded meshes' triangles (baked when a
// compose first needs them), and the global volume, composed from the
// world's mesh entities by a compute pass.

#include "engine/rhi/private/sdf/distance_fields.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/matrix.hpp>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/scene/ground_plane.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/sdf/analytic_sdf.h"
#include "engine/rhi/private/sdf/mesh_sdf_bake.h"
#include "engine/rhi/private/sdf/volume_upload.h"
#include "engine/rhi/private/textures/environment_placeholders.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/effect_compute_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/host_staging_buffer.h"
#include "engine/rhi/private/vulkan/resources/storage_buffer_write.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

constexpr VkDeviceSize kEntityBufferBytes = VkDeviceSize{kGlobalSdfMaxEntities} * sizeof(AuroraEntity);
constexpr VkDeviceSize kMeshVolumeBufferBytes = VkDeviceSize{DistanceFields::kMeshSlots} * sizeof(MeshVolumeRecord);

// The ground as the field holds it: the drawn plane thickened downward to a
// slab 2 m deep, its top face where the plane is drawn. The drawn plane is
// 2 cm thick, and between voxel centres a quarter metre apart the
// trilinear read of so thin a shape never comes within the marches' hit
// distance; a slab's field is linear across its top, which the read keeps
// exactly. The scale stays uniform, so its distances are metres.
const glm::mat4 kGroundSlabInverse =
    glm::inverse(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -1.0f, 0.0f)) * GroundPlaneModel() *
                 glm::scale(glm::mat4(1.0f), {1.0f, 100.0f, 1.0f}));

// Binds the compose pass and dispatches one thread per voxel over `count` records.
void RecordGlobalSDFCompose(VkCommandBuffer cmd, const vulkan::VulkanComputePipeline& pipeline, VkDescriptorSet set,
                            std::uint32_t count) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetLayout(), 0, 1, &set, 0, nullptr);
    GlobalSDFPushData push;
    push.counts.x = count;
    vkCmdPushConstants(cmd, pipeline.GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
    constexpr std::uint32_t kGroups = kGlobalSdfResolution / 8;
    vkCmdDispatch(cmd, kGroups, kGroups, kGroups);
}

}  // namespace

DistanceFields::DistanceFields() = default;
DistanceFields::~DistanceFields() = default;

bool DistanceFields::CreateMeshVolumes(vulkan::VulkanDevice& device) {
    const VkDevice vkDevice = device.GetDevice();
    m_sampler = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 1.0f);

    OwnedImageDesc desc;
    desc.type = VK_IMAGE_TYPE_3D;
    desc.viewType = VK_IMAGE_VIEW_TYPE_3D;
    desc.format = VK_FORMAT_R16_SFLOAT;
    desc.extent = {kMeshSdfResolution, kMeshSdfResolution, kMeshSdfResolution};
    // Transfer source lets tools and tests read a volume back.
    desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    desc.debugName = "AuroraMeshSDF";

    // The distinct volumes are baked straight into one staging buffer and
    // uploaded in one submission: every slot past the primitives bakes the
    // empty volume, so they all sample one image of it.
    constexpr std::uint32_t kVolumes = kDistinctMeshVolumes;
    static_assert(kEmptyMeshVolume == kSdfCylinder + 1, "the empty volume follows the primitives");
    const vulkan::HostStagingBuffer staging = MakeVolumeStaging(device, kVolumes);
    bool allMade = m_sampler != VK_NULL_HANDLE && staging.mapped != nullptr;
    std::vector<VkImage> made;
    std::vector<std::uint16_t> samples(kMeshSdfSampleCount);
    for (std::uint32_t v = 0; v < kVolumes; ++v) {
        OwnedImage& volume = m_meshVolumes[v];
        volume = CreateOwnedImage(device, desc);
        if (volume.image == VK_NULL_HANDLE || volume.memory == VK_NULL_HANDLE || volume.view == VK_NULL_HANDLE ||
            staging.mapped == nullptr) {
            allMade = false;
            DestroyOwnedImage(vkDevice, volume);  // never filled, never sampled
            continue;
        }
        // Staged at the index of its image among the made ones.
        BakeMeshSDFSamples(v, std::span<std::uint16_t, kMeshSdfSampleCount>(samples.data(), samples.size()));
        std::memcpy(StagedVolume(staging, static_cast<std::uint32_t>(made.size())), samples.data(), kMeshSdfBytes);
        made.push_back(volume.image);
    }
    // A volume that was never filled is not published (MeshVolumesUploaded):
    // nothing samples it.
    const bool uploaded = !made.empty() && UploadVolumes(device, staging, made);
    if (!uploaded) {
        allMade = false;
    }
    for (std::uint32_t slot = 0; slot < kMeshSlots; ++slot) {
        Log(LogLevel::Info, kLogCategory, "{}", FormatMeshSDFSampleLine(slot));
    }
    m_meshVolumeBytes = uploaded ? std::uint64_t{kMeshSdfBytes} * made.size() : 0u;
    Log(LogLevel::Info, kLogCategory,
        "Aurora mesh SDFs uploaded ({} meshes × {}^3 R16_SFLOAT in {} volumes, slots {}-{} sharing the empty one, {} "
        "KB total)",
        kMeshSlots, kMeshSdfResolution, made.size(), kEmptyMeshVolume, kMeshSlots - 1, m_meshVolumeBytes / 1024);
    return allMade;
}

bool DistanceFields::CreateGlobalVolume(const FramePassSetup& setup) {
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();

    OwnedImageDesc desc;
    desc.type = VK_IMAGE_TYPE_3D;
    desc.viewType = VK_IMAGE_VIEW_TYPE_3D;
    desc.format = VK_FORMAT_R16G16_SFLOAT;
    desc.extent = {kGlobalSdfResolution, kGlobalSdfResolution, kGlobalSdfResolution};
    // Transfer destination for the start-up clear.
    desc.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_STORAGE_BIT;
    desc.debugName = "AuroraGlobalSDF";
    m_globalVolume = CreateOwnedImage(device, desc);

    // The fitted mesh volumes, far everywhere until a mesh is baked in.
    OwnedImageDesc atlasDesc;
    atlasDesc.type = VK_IMAGE_TYPE_3D;
    atlasDesc.viewType = VK_IMAGE_VIEW_TYPE_3D;
    atlasDesc.format = VK_FORMAT_R16_SFLOAT;
    atlasDesc.extent = {kMeshVolumeResolution, kMeshVolumeResolution, kMeshVolumeResolution * kAtlasLayers};
    atlasDesc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    atlasDesc.debugName = "AuroraMeshVolumeAtlas";
    VkClearColorValue far{};
    far.float32[0] = kGlobalSdfEmptyDistance;
    m_meshAtlas = CreateClearedImage(device, atlasDesc, far);
    const std::vector<std::uint8_t> noVolumes(kMeshVolumeBufferBytes, 0);
    m_meshVolumeBuffer = device.CreateBuffer(BufferUsage::Storage, kMeshVolumeBufferBytes, noVolumes.data());
    void* volumeRecords = m_meshVolumeBuffer ? m_meshVolumeBuffer->Map() : nullptr;
    if (volumeRecords != nullptr) {
        std::memset(volumeRecords, 0, kMeshVolumeBufferBytes);
    }
    m_meshVolumeRecords = static_cast<MeshVolumeRecord*>(volumeRecords);
    ForgetAtlasLayers();

    const std::vector<std::uint8_t> zeros(kEntityBufferBytes, 0);
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        m_entityBuffers[slot] = device.CreateBuffer(BufferUsage::Storage, kEntityBufferBytes, zeros.data());
        void* mapped = m_entityBuffers[slot] ? m_entityBuffers[slot]->Map() : nullptr;
        if (mapped != nullptr) {
            std::memset(mapped, 0, kEntityBufferBytes);
        }
        m_entityRecords[slot] = static_cast<AuroraEntity*>(mapped);
    }
    m_composeSetLayout = CreateEffectSetLayout(vkDevice,
                                               {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
                                               VK_SHADER_STAGE_COMPUTE_BIT);

    if (!BuildEffectComputePipeline(device, setup.shaderCode("aurora_global_sdf.comp"), m_composeSetLayout,
                                    "Aurora global SDF compute shader load failed",
                                    "Aurora global SDF compute pipeline init failed", m_composeShader,
                                    m_composePipeline)) {
        return false;
    }

    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkDescriptorPool pool = VK_NULL_HANDLE;  // the sets go back with their pool
        if (!setup.allocateSet(m_composeSetLayout, set, pool)) {
            continue;
        }
        if (m_globalVolume.view == VK_NULL_HANDLE || !m_entityBuffers[slot] || m_meshAtlas.view == VK_NULL_HANDLE ||
            m_sampler == VK_NULL_HANDLE || !m_meshVolumeBuffer) {
            continue;  // a set with an unwritten binding is never bound
        }
        WriteStorageImageBinding(vkDevice, set, 0, m_globalVolume.view);
        WriteStorageBufferBinding(vkDevice, set, 1, m_entityBuffers[slot]->GetHandle());
        WriteImageBinding(vkDevice, set, 2, m_meshAtlas.view, m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        WriteStorageBufferBinding(vkDevice, set, 3, m_meshVolumeBuffer->GetHandle());
        m_composeSets[slot] = set;
    }

    if (m_globalVolume.image != VK_NULL_HANDLE) {
        // The empty volume, so that readers before the first frame's compose
        // (or with r.aurora.global off from the start) see no entity rather
        // than undefined texels: what a compose over no records stores in
        // every voxel (the empty distance, record 0; both exact in half
        // floats), cleared instead of composed, which on a software device
        // took a quarter of a second of every start.
        vulkan::OneTimeSubmit oneShot(device);
        if (oneShot.IsRecording()) {
            const VkCommandBuffer cmd = oneShot.Get();
            RecordImageTransition(cmd, m_globalVolume.image, kColorLevel0Range, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            VkClearColorValue empty{};
            empty.float32[0] = kGlobalSdfEmptyDistance;
            empty.float32[1] = 0.0f;
            vkCmdClearColorImage(cmd, m_globalVolume.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &empty, 1,
                                 &kColorLevel0Range);
            RecordImageTransition(cmd, m_globalVolume.image, kColorLevel0Range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                                  VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kVolumeReaders);
            oneShot.SubmitAndWait();
        }
    }
    m_globalVolumeBytes = std::uint64_t{kGlobalSdfResolution} * kGlobalSdfResolution * kGlobalSdfResolution * 4u;
    m_composed = false;
    Log(LogLevel::Info, kLogCategory,
        "Aurora global SDF ready ({}^3 R16G16_SFLOAT, {} KB, world extent ±{} m, max {} entities)",
        kGlobalSdfResolution, m_globalVolumeBytes / 1024, static_cast<int>(kGlobalSdfExtent), kGlobalSdfMaxEntities);
    return true;
}

void DistanceFields::Compose(vulkan::VulkanDevice& device, const FramePassContext& frame, core::World& world,
                             const GlobalVolumeComposeInputs& inputs) {
    const std::uint32_t slot = frame.frameSlot;
    if (!m_composePipeline || slot >= kFramesInFlight || m_composeSets[slot] == VK_NULL_HANDLE ||
        m_entityRecords[slot] == nullptr || m_globalVolume.image == VK_NULL_HANDLE ||
        frame.commands == VK_NULL_HANDLE) {
        return;
    }
    // Only the screen probes and the distance-field views read the volume and
    // its records. With both off a compose (every voxel against every record,
    // on each frame the scene moves: two seconds a frame for a match on a
    // software device) would show nothing; the volume keeps what it last
    // held, and the first frame that reads it composes again, because its
    // records differ from those last composed.
    if (!inputs.read) {
        return;
    }
    // This slot's buffer was last read by the frame this slot recorded two
    // frames ago, which BeginFrame's fence wait has seen finish.
    const std::span<AuroraEntity> records(m_entityRecords[slot], kGlobalSdfMaxEntities);
    std::uint32_t count = GatherAuroraEntities(world, records);
    // The default ground is no entity, but every view stands on it: the
    // field has it too, so marches stop at the floor and probe rays are
    // occluded by it. Last, so that the world's entities keep their records.
    if (inputs.groundPlane && count < kGlobalSdfMaxEntities) {
        records[count++] = AuroraEntity{kGroundSlabInverse, glm::uvec4(kGroundPlaneMeshSlot, 0u, 0u, 0u)};
    }
    m_entityCount = count;
    // The meshes these records use whose volumes were not baked yet are
    // baked now, before the compose that reads them.
    (void)BakeNeededMeshVolumes(device, records.first(count));
    // A steady scene composes once: the volume already holds these records.
    const bool unchanged =
        m_composed && m_composedGeneration == m_atlasGeneration && m_composedRecords.size() == count &&
        (count == 0 || std::memcmp(m_composedRecords.data(), records.data(), count * sizeof(AuroraEntity)) == 0);
    if (unchanged) {
        return;
    }
    m_composedRecords.assign(records.begin(), records.begin() + count);
    m_composedGeneration = m_atlasGeneration;
    m_composed = true;

    const VkCommandBuffer cmd = frame.commands;
    RecordImageTransition(cmd, m_globalVolume.image, kColorLevel0Range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                          kVolumeReaders, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    RecordGlobalSDFCompose(cmd, *m_composePipeline, m_composeSets[slot], count);
    RecordImageTransition(cmd, m_globalVolume.image, kColorLevel0Range, VK_IMAGE_LAYOUT_GENERAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kVolumeReaders);
}

// The submission waits for the graphics queue, so the frames before it,
// which may compose from the atlas and its records, have finished when the
// records are written. A volume that could not be uploaded stays pending.
bool DistanceFields::BakeNeededMeshVolumes(vulkan::VulkanDevice& device, std::span<const AuroraEntity> records) {
    if (m_pendingVolumeCount == 0 || m_meshVolumeRecords == nullptr || m_meshAtlas.image == VK_NULL_HANDLE) {
        return false;
    }
    std::vector<std::uint32_t> slots;
    for (const AuroraEntity& record : records) {
        const std::uint32_t slot = record.meshID.x;
        if (slot < kMeshSlots && m_pendingVolumes[slot].has_value() &&
            std::find(slots.begin(), slots.end(), slot) == slots.end()) {
            slots.push_back(slot);
        }
    }
    if (slots.empty()) {
        return false;
    }
    std::sort(slots.begin(), slots.end());
    const auto count = static_cast<std::uint32_t>(slots.size());
    const vulkan::HostStagingBuffer staging = MakeVolumeStaging(device, count);
    if (staging.mapped == nullptr) {
        return false;
    }
    std::vector<std::uint16_t> halfs(kMeshSdfSampleCount);
    for (std::uint32_t i = 0; i < count; ++i) {
        const MeshDistanceVolume volume = BakeMeshDistanceVolume(*m_pendingVolumes[slots[i]]);
        for (std::size_t k = 0; k < halfs.size(); ++k) {
            halfs[k] = glm::packHalf1x16(volume.distances[k]);
        }
        std::memcpy(StagedVolume(staging, i), halfs.data(), kMeshSdfBytes);
    }
    {
        vulkan::OneTimeSubmit oneShot(device);
        if (!oneShot.IsRecording()) {
            Log(LogLevel::Warning, kLogCategory, "Aurora mesh volumes not uploaded: retried at the next compose");
            return false;
        }
        const VkCommandBuffer cmd = oneShot.Get();
        RecordImageTransition(cmd, m_meshAtlas.image, kColorLevel0Range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                              VK_ACCESS_TRANSFER_WRITE_BIT, kVolumeReaders, VK_PIPELINE_STAGE_TRANSFER_BIT);
        std::vector<VkBufferImageCopy> regions(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t layer = m_slotLayers[slots[i]] - 1u;
            regions[i].bufferOffset = VkDeviceSize{kMeshSdfBytes} * i;
            regions[i].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            regions[i].imageOffset = {0, 0, static_cast<std::int32_t>(layer * kMeshVolumeResolution)};
            regions[i].imageExtent = {kMeshVolumeResolution, kMeshVolumeResolution, kMeshVolumeResolution};
        }
        vkCmdCopyBufferToImage(cmd, staging.buffer, m_meshAtlas.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, count,
                               regions.data());
        RecordImageTransition(cmd, m_meshAtlas.image, kColorLevel0Range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                              VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kVolumeReaders);
        oneShot.SubmitAndWait();
    }
    std::string baked;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t slot = slots[i];
        const std::uint32_t layer = m_slotLayers[slot] - 1u;
        const PreparedMeshVolume& prepared = *m_pendingVolumes[slot];
        MeshVolumeRecord& record = m_meshVolumeRecords[slot];
        record.centre = glm::vec4(prepared.centre, 0.0f);
        record.halfExtents = glm::vec4(prepared.halfExtents, static_cast<float>(layer + 1u));
        m_pendingVolumes[slot].reset();
        --m_pendingVolumeCount;
        baked += fmt::format("{}{} (layer {})", i == 0 ? "" : ", ", slot, layer);
    }
    ++m_atlasGeneration;
    Log(LogLevel::Info, kLogCategory, "Aurora mesh volumes baked for the global distance field: slots {}", baked);
    return true;
}

bool DistanceFields::AssignMeshVolume(std::uint32_t slot, const MeshData& mesh) {
    if (slot <= kSdfCylinder || slot >= kMeshSlots || m_meshAtlas.image == VK_NULL_HANDLE ||
        m_meshVolumeRecords == nullptr) {
        return false;
    }
    // Everything that can refuse the mesh is checked here; the costly part
    // waits for the first compose that gathers an entity of the slot.
    std::optional<PreparedMeshVolume> prepared = PrepareMeshDistanceVolume(mesh);
    if (!prepared) {
        Log(LogLevel::Warning, kLogCategory,
            "Aurora mesh volume of slot {} not baked (no triangle, a non-finite position or over {} triangles): "
            "its entities stay cylinders in the distance field",
            slot, kMeshVolumeMaxTriangles);
        return false;
    }
    std::uint32_t layer = 0;
    if (m_slotLayers[slot] > 0) {
        layer = m_slotLayers[slot] - 1u;
    } else if (m_atlasLayersUsed < kAtlasLayers) {
        layer = m_atlasLayersUsed++;
        m_slotLayers[slot] = layer + 1u;
    } else {
        Log(LogLevel::Warning, kLogCategory,
            "Aurora mesh volume atlas full ({} meshes): slot {} stays a cylinder in the distance field", kAtlasLayers,
            slot);
        return false;
    }
    const glm::vec3 size = prepared->halfExtents * 2.0f;
    Log(LogLevel::Info, kLogCategory,
        "Aurora mesh volume of slot {}: {} triangles in a {:.2f} x {:.2f} x {:.2f} m box (atlas layer {})", slot,
        mesh.indices.size() / 3, size.x, size.y, size.z, layer);
    std::optional<PreparedMeshVolume>& pending = m_pendingVolumes[slot];
    if (!pending) {
        ++m_pendingVolumeCount;
    }
    pending = std::move(prepared);
    return true;
}

void DistanceFields::ForgetAtlasLayers() {
    m_atlasLayersUsed = 0;
    m_slotLayers.fill(0);
    m_pendingVolumes.fill(std::nullopt);
    m_pendingVolumeCount = 0;
}

void DistanceFields::Destroy(VkDevice device) {
    DestroySampler(device, m_sampler);
    for (OwnedImage& volume : m_meshVolumes) {
        DestroyOwnedImage(device, volume);
    }
    m_meshVolumeBytes = 0;
    DestroyOwnedImage(device, m_globalVolume);
    m_composePipeline.reset();
    m_composeShader.reset();
    DestroySetLayout(device, m_composeSetLayout);
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        if (m_entityBuffers[slot] && m_entityRecords[slot] != nullptr) {
            m_entityBuffers[slot]->Unmap();
        }
        m_entityRecords[slot] = nullptr;
        m_entityBuffers[slot].reset();
        m_composeSets[slot] = VK_NULL_HANDLE;  // returned with the pool
    }
    m_globalVolumeBytes = 0;
    m_entityCount = 0;
    DestroyOwnedImage(device, m_meshAtlas);
    if (m_meshVolumeBuffer && m_meshVolumeRecords != nullptr) {
        m_meshVolumeBuffer->Unmap();
    }
    m_meshVolumeRecords = nullptr;
    m_meshVolumeBuffer.reset();
    ForgetAtlasLayers();
    m_composedRecords.clear();
    m_composed = false;
}

}  // namespace kavo::rhi
