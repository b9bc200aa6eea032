// The ray-tracing scene: the top-level acceleration structure rebuilt from
// the world every frame, one instance and one material record per traced
// entity, the path tracer's emissive triangles, the per-slot ray-tracing
// vertex buffers and the closest-hit geometry set that names them.

#include "engine/rhi/private/raytracing/rt_scene.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/raytracing/rt_reflection_effect.h"
#include "engine/rhi/private/raytracing/tlas_gather_state.h"
#include "engine/rhi/private/raytracing/tlas_instance_record.h"
#include "engine/rhi/private/scene/ground_plane.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/acceleration_structure_alignment.h"
#include "engine/rhi/private/vulkan/resources/storage_buffer_write.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

// An instance record is 64 bytes, so 16384 bytes hold 256 instances, and 24576 / 256 gives 96
// bytes per material record. The assertion stops the build when either record or the limit changes
// size, a reminder to check the shader side too.
constexpr std::uint64_t kInstanceBufferBytes = kMaxTLASInstances * sizeof(VkAccelerationStructureInstanceKHR);
constexpr std::uint64_t kMaterialBufferBytes = kMaxTLASInstances * sizeof(RTInstanceMaterial);
static_assert(kInstanceBufferBytes == 16384 && kMaterialBufferBytes == 24576);

// The one geometry of every TLAS build: the instances, read from a device address.
VkAccelerationStructureGeometryKHR InstanceGeometry(std::uint64_t instanceAddress) {
    // Used both for the size query, with address 0, and for the recorded build, so the two
    // describe the same geometry.
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The instances lie in one packed array, as UpdateData writes them, not behind an array of
    // pointers.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = instanceAddress;
    return geometry;
}

VkAccelerationStructureBuildGeometryInfoKHR TopLevelBuild(const VkAccelerationStructureGeometryKHR* geometry) {
    // The sizes Vulkan reports hold only for a build with the same type, flags and geometry.
    // Create and Build both start from this function for that reason; a flag changed in just one
    // of them could make the storage or scratch buffer too small. The result points at the
    // caller's geometry, which must outlive its use.
    VkAccelerationStructureBuildGeometryInfoKHR build{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    build.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    build.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    // A full build each time, not an update, so the instance count may change freely from frame to
    // frame and no source structure is needed.
    build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    build.geometryCount = 1;
    build.pGeometries = geometry;
    return build;
}

void GlobalBarrier(VkCommandBuffer cmd, VkPipelineStageFlags srcStages, VkAccessFlags srcAccess,
                   VkPipelineStageFlags dstStages, VkAccessFlags dstAccess) {
    // A memory barrier names no buffer, so one call covers the structure, its storage and the
    // scratch memory together.
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    vkCmdPipelineBarrier(cmd, srcStages, dstStages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

// The default ground is a raster draw, not an entity: without its own
// instance the traced effects and the path tracer would see objects floating
// over the lower sky, with no floor to shadow, occlude or reflect. It comes
// after the entities, so they keep their instance indices.
void GatherGroundPlane(TLASGatherState& state, const RtScene::MeshBLAS& blas, const RendererSettings& settings) {
    // With the table full of entities the plane is left out; without a bottom-level structure
    // there is nothing to place.
    if (state.count >= kMaxTLASInstances || blas.handle == VK_NULL_HANDLE || blas.deviceAddress == 0) {
        return;
    }
    const std::uint32_t n = state.count++;
    state.instances[n] = MakeTLASInstance(GroundPlaneModel(), kGroundPlaneMeshSlot, blas.deviceAddress);
    // The raster draw's material and nothing more: the plane's grey, metallic
    // and roughness under r.material.metallic / r.material.roughness as that
    // draw takes them, the frame's default textures. The path tracer's lobe
    // overrides (clear coat, thin film, ...) dress the scene's objects; on the
    // floor they would fill the picture with a surface the raster never shows.
    RTInstanceMaterial& material = state.materials[n];
    // Null parameters, four slots of -1 and default-constructed settings keep out both entity data
    // and the renderer's overrides. The colour, metallic and roughness are then set by hand below.
    material = MakeRTInstanceMaterial(nullptr, {-1, -1, -1, -1}, state.defaults, RendererSettings{});
    material.baseColor = glm::vec4(glm::vec3(kGroundPlaneColour), 0.0f);
    // A negative setting means no override: metallic then falls back to 0 and roughness to 0.5. A
    // setting of 0 is a real value and is used, so roughness 0 gives a mirror-like floor.
    material.metallic = settings.materialMetallic >= 0.0f ? settings.materialMetallic : 0.0f;
    material.roughness = settings.materialRoughness >= 0.0f ? settings.materialRoughness : 0.5f;
}

}  // namespace

RtScene::RtScene() = default;

// The acceleration structures and set layouts are raw Vulkan handles that no member destructor
// frees. They have to be released through the Destroy functions while the device still exists.
RtScene::~RtScene() = default;

// Sizes the top-level structure once for the largest instance count, so Build can refill it every
// frame without allocating. Storage comes first, then the structure placed in it, its address, the
// scratch memory and the buffers of each frame slot. m_ready is set last, and Build does nothing
// until then.
bool RtScene::Create(vulkan::VulkanDevice& device) {
    const vulkan::VulkanDevice::EntryPoints& entry = device.GetEntryPoints();
    if (!device.GetCaps().accelStruct || entry.getAccelerationStructureBuildSizes == nullptr ||
        entry.createAccelerationStructure == nullptr || entry.getAccelerationStructureDeviceAddress == nullptr) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();

    // The size query ignores device addresses, so 0 will do before any instance buffer exists.
    const VkAccelerationStructureGeometryKHR geometry = InstanceGeometry(0);
    const VkAccelerationStructureBuildGeometryInfoKHR build = TopLevelBuild(&geometry);
    // Asks for the worst case of 256 instances; a build with fewer fits in the same storage and
    // scratch memory.
    const std::uint32_t maxInstances = kMaxTLASInstances;
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    entry.getAccelerationStructureBuildSizes(vkDevice, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build,
                                             &maxInstances, &sizes);

    m_tlasStorage = device.CreateBuffer(BufferUsage::AccelerationStructureStorage | BufferUsage::DeviceAddress,
                                        sizes.accelerationStructureSize, nullptr);
    if (!m_tlasStorage) {
        Log(LogLevel::Error, kLogCategory, "TLAS storage create failed");
        return false;
    }
    VkAccelerationStructureCreateInfoKHR create{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    create.buffer = m_tlasStorage->GetHandle();
    create.size = sizes.accelerationStructureSize;
    create.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    if (CheckVk(entry.createAccelerationStructure(vkDevice, &create, nullptr, &m_tlas)) != VK_SUCCESS) {
        Log(LogLevel::Error, kLogCategory, "vkCreateAccelerationStructureKHR (TLAS) failed");
        // The handle is reset so that Destroy does not pass a failed creation's value to Vulkan,
        // and the storage goes because nothing lives in it.
        m_tlas = VK_NULL_HANDLE;
        m_tlasStorage.reset();
        return false;
    }
    VkAccelerationStructureDeviceAddressInfoKHR address{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
    address.accelerationStructure = m_tlas;
    m_tlasAddress = entry.getAccelerationStructureDeviceAddress(vkDevice, &address);

    // The scratch address must meet the device's alignment: the buffer is
    // made that much larger and the address rounded up inside it.
    const std::uint64_t alignment = ScratchOffsetAlignment(device.GetPhysicalDevice());
    // The max keeps the request above zero, and the extra alignment bytes leave room for the
    // rounding below, which moves the start by at most alignment - 1.
    m_tlasScratch = device.CreateBuffer(BufferUsage::Storage | BufferUsage::DeviceAddress,
                                        std::max<std::uint64_t>(sizes.buildScratchSize, 1) + alignment, nullptr);
    if (!m_tlasScratch) {
        Log(LogLevel::Error, kLogCategory, "TLAS scratch create failed");
        return false;
    }
    // Integer division rounds down, so adding alignment - 1 first rounds up. With alignment 128
    // and address 1000: 1127 / 128 = 8, times 128 gives 1024. An address that is already aligned,
    // such as 1024, stays as it is.
    m_scratchAddress = (m_tlasScratch->GetDeviceAddress() + alignment - 1) / alignment * alignment;
    // One pair of buffers per frame slot lets the CPU write this frame's records while the GPU may
    // still read those of the frame before.
    for (std::uint32_t i = 0; i < kFramesInFlight; ++i) {
        m_instanceBuffers[i] = device.CreateBuffer(BufferUsage::AccelerationStructureInput | BufferUsage::DeviceAddress,
                                                   kInstanceBufferBytes, nullptr);
        if (!m_instanceBuffers[i]) {
            Log(LogLevel::Error, kLogCategory, "TLAS instance buffer {} create failed", i);
            return false;
        }
        m_materialBuffers[i] = device.CreateBuffer(BufferUsage::Storage, kMaterialBufferBytes, nullptr);
        if (!m_materialBuffers[i]) {
            Log(LogLevel::Error, kLogCategory, "RT instance material buffer {} create failed", i);
            return false;
        }
    }
    m_ready = true;
    Log(LogLevel::Info, kLogCategory, "TLAS online (max {} instances, {} B storage, {} B scratch)", kMaxTLASInstances,
        sizes.accelerationStructureSize, sizes.buildScratchSize);
    return true;
}

// Gathers on the CPU, uploads, then records the build between two barriers. The gather runs even
// without a command buffer, so the emissive triangles and the largest dispersion are refreshed in
// that case too.
void RtScene::Build(vulkan::VulkanDevice& device, const FramePassContext& frame, core::World& world,
                    const TLASGatherInputs& inputs, const RTTextureSlots& defaults) {
    if (!m_ready || device.GetEntryPoints().cmdBuildAccelerationStructures == nullptr) {
        return;
    }
    // Gathered on the stack, 16384 + 24576 = 40960 bytes, and then uploaded in one piece each, so
    // only the filled part is copied.
    std::array<VkAccelerationStructureInstanceKHR, kMaxTLASInstances> instances{};
    std::array<RTInstanceMaterial, kMaxTLASInstances> materials{};
    m_maxDispersion = 0.0f;
    // GatherInstance appends to this list, so last frame's triangles must go first.
    m_emissive.Clear();

    TLASGatherState state;
    state.world = &world;
    state.instances = instances.data();
    state.materials = materials.data();
    state.defaults = defaults;
    world.ForEach<Transform, core::MeshComponent>(
        [this, &state, &inputs](EntityID entity, Transform& transform, core::MeshComponent& mesh) {
            GatherInstance(state, inputs, entity, transform, mesh);
        });
    // Runs after the entity loop, which is what keeps the plane's index behind those of the
    // entities.
    if (inputs.settings.groundPlane) {
        GatherGroundPlane(state, m_blas[kGroundPlaneMeshSlot], inputs.settings);
    }
    m_maxDispersion = state.maxDispersion;
    // The count tells the dispatches a structure was built: without a build
    // recorded it stays 0.
    m_instanceCount = 0;
    // An empty scene records no build, so the structure keeps its old content; the count of 0 is
    // what tells the traces not to use it.
    if (state.count == 0 || frame.commands == VK_NULL_HANDLE) {
        return;
    }
    m_instanceCount = state.count;

    // Both uploads take the same count and order, so record n in the material buffer belongs to
    // instance n in the structure.
    m_instanceBuffers[frame.frameSlot]->UpdateData(instances.data(), state.count * sizeof(instances[0]), 0);
    m_materialBuffers[frame.frameSlot]->UpdateData(materials.data(), state.count * sizeof(materials[0]), 0);

    const VkCommandBuffer cmd = frame.commands;
    // The structure and its scratch buffer are single while two frames are in
    // flight: the previous frame's traces and build must be done with them
    // before this build writes them.
    GlobalBarrier(cmd,
                  VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR | VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR,
                  VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR,
                  VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                  VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR);

    const VkAccelerationStructureGeometryKHR geometry =
        InstanceGeometry(m_instanceBuffers[frame.frameSlot]->GetDeviceAddress());
    VkAccelerationStructureBuildGeometryInfoKHR build = TopLevelBuild(&geometry);
    build.dstAccelerationStructure = m_tlas;
    build.scratchData.deviceAddress = m_scratchAddress;
    // For instance geometry the primitive count is the number of instances. It must not exceed the
    // 256 the sizes were queried for, which the checks before each state.count++ ensure. The
    // offsets are 0 because the records begin at the start of the buffer.
    const VkAccelerationStructureBuildRangeInfoKHR range{state.count, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    device.GetEntryPoints().cmdBuildAccelerationStructures(cmd, 1, &build, &ranges);

    // Makes the finished structure visible to this frame's rays. Without it a trace recorded after
    // the build could walk a half-written structure.
    GlobalBarrier(cmd, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                  VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR,
                  VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR | VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR,
                  VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR);
}

// Adds one entity to the gather, or nothing. Every test that can reject it stands before
// state.count++, so the arrays have no holes and an instance shares its index with its material.
void RtScene::GatherInstance(TLASGatherState& state, const TLASGatherInputs& inputs, EntityID entity,
                             Transform& transform, core::MeshComponent& mesh) {
    if (state.count >= kMaxTLASInstances || !mesh.visible || state.world == nullptr) {
        return;
    }
    core::World& world = *state.world;
    // Layers of 32 and above have no mask bit and are always traced.
    const core::Layer* layer = world.GetComponent<core::Layer>(entity);
    const std::uint32_t layerIndex = layer != nullptr ? layer->layer : 0u;
    // The bound of 32 also keeps the shift defined, since shifting a 32-bit value by 32 or more is
    // not. For layer 3 the tested bit is 1 << 3 = 8. An entity without a Layer component counts as
    // layer 0.
    if (layerIndex < 32 && (inputs.renderLayerMask & (1u << layerIndex)) == 0) {
        return;
    }
    // A skinned pose moves the mesh away from the bind pose its BLAS holds.
    if (const core::SkinnedPose* pose = world.GetComponent<core::SkinnedPose>(entity);
        pose != nullptr && pose->boneCount != 0) {
        return;
    }
    // Most entities have no MeshLOD: their slot is the component's, without
    // the level-of-detail call.
    const std::uint32_t slot = world.GetComponent<core::MeshLOD>(entity) == nullptr
                                   ? mesh.meshID
                                   : inputs.selectMeshLOD(world, entity, mesh.meshID, transform);
    // Guards the m_blas lookup against both a mesh id from the component and a slot from the
    // level-of-detail callback.
    if (slot >= kSlotCount) {
        return;
    }
    const MeshBLAS& blas = m_blas[slot];
    // A mesh with no bottom-level structure, or one DestroyBLAS has cleared, is skipped until it
    // has one again.
    if (blas.handle == VK_NULL_HANDLE || blas.deviceAddress == 0) {
        return;
    }
    const std::uint32_t n = state.count++;
    const glm::mat4 local = transform.GetLocalMatrix();
    state.instances[n] = MakeTLASInstance(local, slot, blas.deviceAddress);

    const core::MaterialParams* params = world.GetComponent<core::MaterialParams>(entity);
    // -1 stands for no texture of its own and is the starting value, so an entity without
    // MaterialParams passes four of them and depends on the frame's defaults.
    std::array<std::int32_t, 4> ownSlots{-1, -1, -1, -1};
    if (params != nullptr) {
        // The order albedo, emissive, normal, ORM is the order of ownSlots, which
        // MakeRTInstanceMaterial receives by position. Reordering one list without the other would
        // swap maps.
        const std::uint32_t ids[4] = {params->albedoMap, params->emissiveMap, params->normalMap, params->ormMap};
        for (std::size_t i = 0; i < 4; ++i) {
            // Texture id 0 means none and is not looked up.
            ownSlots[i] = ids[i] != 0 ? inputs.bindlessSlot(ids[i]) : -1;
        }
    }
    RTInstanceMaterial& material = state.materials[n];
    material = MakeRTInstanceMaterial(params, ownSlots, state.defaults, inputs.settings);
    // Keeps the largest value over the entities; Build copies it to m_maxDispersion once the loop
    // is done.
    state.maxDispersion = std::max(state.maxDispersion, material.extra2.z);

    if (inputs.settings.ptMeshLight) {
        // Takes the triangles from the slot chosen above, so the light list matches the level of
        // detail that the rays hit.
        const MeshSlot& meshSlot = inputs.meshSlots[slot];
        AppendEmissiveTriangles(m_emissive, local, glm::vec3(material.emissive), meshSlot.positions, meshSlot.indices,
                                meshSlot.texCoords);
    }
}

// Makes the layout and the set on first use and then writes all four arrays. Called again, it
// keeps both handles and just rewrites the contents, so pipeline layouts built from the set layout
// stay valid. A rewrite needs the set to be out of use by the GPU, which RewriteStaleChitSet sees
// to by waiting.
bool RtScene::WriteChitSet(vulkan::VulkanDevice& device, std::span<const MeshSlot> meshSlots,
                           const SetAllocator& allocate) {
    if (!device.GetCaps().rayTracing) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();
    if (m_chitSetLayout == VK_NULL_HANDLE) {
        std::array<VkDescriptorSetLayoutBinding, 4> bindings{};
        for (std::uint32_t b = 0; b < 4; ++b) {
            // Each binding is an array with one element per mesh slot, so the closest-hit shader
            // can choose a mesh's buffer by its slot.
            bindings[b] = {b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kSlotCount, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR,
                           nullptr};
        }
        VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        info.bindingCount = static_cast<std::uint32_t>(bindings.size());
        info.pBindings = bindings.data();
        if (CheckVk(vkCreateDescriptorSetLayout(vkDevice, &info, nullptr, &m_chitSetLayout)) != VK_SUCCESS) {
            m_chitSetLayout = VK_NULL_HANDLE;
            return false;
        }
    }
    if (m_chitSet == VK_NULL_HANDLE) {
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorSetCount = 1;
        info.pSetLayouts = &m_chitSetLayout;
        if (allocate(info, &m_chitSet) != VK_SUCCESS) {
            m_chitSet = VK_NULL_HANDLE;
            return false;
        }
    }

    // Per kind, every slot's own buffer, else the lowest slot's that has one,
    // so every element the shaders may index is valid.
    const auto bufferOf = [this, meshSlots](std::uint32_t kind, std::uint32_t slot) -> const vulkan::VulkanBuffer* {
        // The kind doubles as the binding number: 0 indices, 1 normals, 2 texture coordinates, 3
        // tangents. The index buffer belongs to the mesh slot, the others to this class.
        switch (kind) {
            case 0:
                return meshSlots[slot].indexBuffer.get();
            case 1:
                return m_normalBuffers[slot].get();
            case 2:
                return m_uvBuffers[slot].get();
            default:
                return m_tangentBuffers[slot].get();
        }
    };
    // Laid out kind after kind, so each binding reads one unbroken run. With 8 slots, for example,
    // kind 2 and slot 3 would be element 2 * 8 + 3 = 19. The vector keeps its size from here on,
    // because the writes below point into it.
    std::vector<VkDescriptorBufferInfo> infos(4u * kSlotCount);
    for (std::uint32_t kind = 0; kind < 4; ++kind) {
        const vulkan::VulkanBuffer* first = nullptr;
        for (std::uint32_t slot = 0; slot < kSlotCount && first == nullptr; ++slot) {
            first = bufferOf(kind, slot);
        }
        // No slot has a buffer of this kind yet, so there is nothing to fall back on. The set
        // exists but is left unwritten, and the stale flag keeps its value, so a pending rewrite
        // is tried again later.
        if (first == nullptr) {
            return true;
        }
        for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
            const vulkan::VulkanBuffer* own = bufferOf(kind, slot);
            // The fallback only makes the descriptor valid; its data belongs to another mesh.
            const vulkan::VulkanBuffer* chosen = own != nullptr ? own : first;
            infos[kind * kSlotCount + slot] = {chosen->GetHandle(), 0, chosen->GetSize()};
        }
    }
    std::array<VkWriteDescriptorSet, 4> writes{};
    for (std::uint32_t kind = 0; kind < 4; ++kind) {
        writes[kind] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[kind].dstSet = m_chitSet;
        writes[kind].dstBinding = kind;
        writes[kind].descriptorCount = kSlotCount;
        writes[kind].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[kind].pBufferInfo = &infos[kind * kSlotCount];
    }
    vkUpdateDescriptorSets(vkDevice, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    // Cleared only after the write, so the early returns above leave a pending rewrite pending.
    m_chitSetStale = false;
    return true;
}

void RtScene::RewriteStaleChitSet(vulkan::VulkanDevice& device, std::span<const MeshSlot> meshSlots,
                                  const SetAllocator& allocate) {
    // Nothing to do before the set exists: WriteChitSet takes in the buffers of that moment when
    // it first makes it. The early return also spares ordinary frames the wait for the device.
    if (!m_chitSetStale || m_chitSet == VK_NULL_HANDLE) {
        return;
    }
    // The set is not update-after-bind: no submitted frame may still use it.
    // Uploads after start-up are rare, so waiting for the device is cheap.
    device.WaitIdle();
    (void)WriteChitSet(device, meshSlots, allocate);
}

// Can be called repeatedly: slots that already have a set are passed over, as are slots without a
// buffer. After a failed allocation the sets made so far are kept, and the next call carries on
// with the rest.
bool RtScene::CreateMaterialSets(VkDevice device, const SetAllocator& allocate) {
    if (m_materialSetLayout == VK_NULL_HANDLE) {
        m_materialSetLayout = CreateRTMaterialSetLayout(device);
        if (m_materialSetLayout == VK_NULL_HANDLE) {
            return false;
        }
    }
    for (std::uint32_t i = 0; i < kFramesInFlight; ++i) {
        if (m_materialSets[i] != VK_NULL_HANDLE || !m_materialBuffers[i]) {
            continue;
        }
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorSetCount = 1;
        info.pSetLayouts = &m_materialSetLayout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (allocate(info, &set) != VK_SUCCESS) {
            return false;
        }
        WriteStorageBufferBinding(device, set, 0, m_materialBuffers[i]->GetHandle());
        // Stored only once it is written, so a non-null entry is a set that names its buffer.
        m_materialSets[i] = set;
    }
    return true;
}

void RtScene::ReleaseSetLayouts(VkDevice device) {
    if (m_chitSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, m_chitSetLayout, nullptr);
    }
    m_chitSetLayout = VK_NULL_HANDLE;
    // The sets are forgotten rather than freed, as they belong to their pool. Null handles make
    // WriteChitSet and CreateMaterialSets allocate new ones on the next call.
    m_chitSet = VK_NULL_HANDLE;
    m_chitSetStale = false;
    if (m_materialSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, m_materialSetLayout, nullptr);
    }
    m_materialSetLayout = VK_NULL_HANDLE;
    m_materialSets = {};
}

// Splits the interleaved vertices into separate arrays for the closest-hit shader. Old buffers go
// first, so uploading to a used slot replaces its data, and a mesh without vertices leaves the
// slot empty for WriteChitSet to fill with a fallback.
void RtScene::CreateMeshBuffers(vulkan::VulkanDevice& device, std::uint32_t meshId, const MeshData& mesh) {
    if (meshId >= kSlotCount) {
        return;
    }
    ReleaseMeshBuffers(meshId);
    std::vector<glm::vec4> normals;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec4> tangents;
    normals.reserve(mesh.vertices.size());
    uvs.reserve(mesh.vertices.size());
    tangents.reserve(mesh.vertices.size());
    for (const MeshVertex& vertex : mesh.vertices) {
        // The vertex carries no shading term; the path tracer multiplies w
        // into the albedo, so 1 leaves the surface as its material says.
        normals.emplace_back(vertex.normal, 1.0f);
        uvs.push_back(vertex.texCoord);
        tangents.emplace_back(vertex.tangent, 1.0f);
    }
    // The three arrays have one entry per vertex, so testing one covers all, and no zero-sized
    // buffer is requested.
    if (normals.empty()) {
        return;
    }
    const std::uint32_t usage = BufferUsage::Storage | BufferUsage::GpuOnly;
    m_normalBuffers[meshId] = device.CreateBuffer(usage, normals.size() * sizeof(glm::vec4), normals.data());
    m_uvBuffers[meshId] = device.CreateBuffer(usage, uvs.size() * sizeof(glm::vec2), uvs.data());
    m_tangentBuffers[meshId] = device.CreateBuffer(usage, tangents.size() * sizeof(glm::vec4), tangents.data());
    device.ReleasePendingUploads(true);
    // The set still names the previous buffers or a fallback for this slot until
    // RewriteStaleChitSet runs.
    m_chitSetStale = true;
}

void RtScene::ReleaseMeshBuffers(std::uint32_t meshId) {
    if (meshId >= kSlotCount) {
        return;
    }
    // Releasing an empty slot does not mark the set stale, which saves a device wait and a rewrite
    // that would change nothing.
    if (m_normalBuffers[meshId] || m_uvBuffers[meshId] || m_tangentBuffers[meshId]) {
        m_chitSetStale = true;
    }
    m_normalBuffers[meshId].reset();
    m_uvBuffers[meshId].reset();
    m_tangentBuffers[meshId].reset();
}

void RtScene::ReleaseNormalBuffer(std::uint32_t slot) {
    m_normalBuffers[slot].reset();
}

// The GPU must be done with the structure by now, since it is destroyed at once. With a null
// device the handles are merely dropped, and the bottom-level structures are left to
// DestroyAllBLAS.
void RtScene::Destroy(vulkan::VulkanDevice* device) {
    if (device != nullptr) {
        if (m_tlas != VK_NULL_HANDLE && device->GetEntryPoints().destroyAccelerationStructure != nullptr) {
            device->GetEntryPoints().destroyAccelerationStructure(device->GetDevice(), m_tlas, nullptr);
        }
        if (m_chitSetLayout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(device->GetDevice(), m_chitSetLayout, nullptr);
        }
    }
    m_tlas = VK_NULL_HANDLE;
    m_tlasAddress = 0;
    m_scratchAddress = 0;
    // The storage goes after the structure placed in it, since the structure must not outlive its
    // buffer.
    m_tlasStorage.reset();
    m_tlasScratch.reset();
    for (std::uint32_t i = 0; i < kFramesInFlight; ++i) {
        m_instanceBuffers[i].reset();
        m_materialBuffers[i].reset();
    }
    // From here Build returns at once, and the zero count keeps traces from using the destroyed
    // structure.
    m_ready = false;
    m_instanceCount = 0;
    m_emissive.Clear();
    m_maxDispersion = 0.0f;
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
        m_normalBuffers[slot].reset();
        m_uvBuffers[slot].reset();
        m_tangentBuffers[slot].reset();
    }
    m_chitSetLayout = VK_NULL_HANDLE;
    m_chitSet = VK_NULL_HANDLE;  // returned with its pool
    m_chitSetStale = false;
}

void RtScene::DestroyBLAS(const vulkan::VulkanDevice& device, std::uint32_t slot) {
    MeshBLAS& blas = m_blas[slot];
    if (blas.handle != VK_NULL_HANDLE && device.GetEntryPoints().destroyAccelerationStructure != nullptr) {
        device.GetEntryPoints().destroyAccelerationStructure(device.GetDevice(), blas.handle, nullptr);
    }
    // A null handle and zero address make the gather skip this slot, so a mesh that is still
    // referenced simply drops out of the traced scene at the next build. The storage is freed
    // last, after the structure inside it.
    blas.handle = VK_NULL_HANDLE;
    blas.deviceAddress = 0;
    blas.storage.reset();
}

void RtScene::DestroyAllBLAS(const vulkan::VulkanDevice& device) {
    // Empty slots pass through unharmed, because DestroyBLAS checks the handle before it calls
    // Vulkan.
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
        DestroyBLAS(device, slot);
    }
}

}  // namespace kavo::rhi
