// Mesh upload: a slot's own buffers and CPU copies, its megabuffer range (the
// mesh store's), meshlets for the mesh-shader path and a bottom-level
// acceleration structure per slot on ray-tracing devices. Every upload is
// synchronous.

#include <algorithm>
#include <array>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sdf/distance_fields.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/acceleration_structure_alignment.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

// The index of the first out-of-range index, or -1.
std::int64_t FindIndexOutOfRange(const MeshData& mesh) {
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
        if (mesh.indices[i] >= vertexCount) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

}  // namespace

bool Renderer::UploadMesh(std::uint32_t meshId, const MeshData& mesh) {
    if (!device) {
        return false;
    }
    if (meshId >= kMeshSlotCount) {
        Log(LogLevel::Error, kLogCategory, "UploadMesh: mesh id {} is past the last slot ({})", meshId,
            kMeshSlotCount - 1);
        return false;
    }
    // Counted before anything can change: a failure part-way may already
    // have released the slot's buffers.
    meshes->NoteSlotChange();
    // An index past the vertices would read outside the buffers on the GPU
    // (draws, meshlets, the acceleration-structure build): refuse the mesh.
    if (const std::int64_t bad = FindIndexOutOfRange(mesh); bad >= 0) {
        Log(LogLevel::Error, kLogCategory, "Mesh {} refused: index {} is {}, past its {} vertices", meshId, bad,
            mesh.indices[static_cast<std::size_t>(bad)], mesh.vertices.size());
        return false;
    }
    MeshSlot& slot = meshes->Slots()[meshId];
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    const auto indexCount = static_cast<std::uint32_t>(mesh.indices.size());

    // 1. The in-place refresh of a skinned mesh whose size did not change.
    const bool reuse = meshes->Skinned()[meshId] && slot.megabufferVertexBase >= 0 && slot.vertexCount == vertexCount &&
                       slot.indexCount == indexCount;

    // 2-3. Counts, CPU copies and bounds.
    slot.vertexCount = vertexCount;
    slot.indexCount = indexCount;
    slot.positions.clear();
    slot.texCoords.clear();
    slot.positions.reserve(vertexCount);
    slot.texCoords.reserve(vertexCount);
    slot.hasBounds = vertexCount > 0;
    slot.boundsMin = slot.boundsMax = vertexCount > 0 ? mesh.vertices[0].position : glm::vec3(0.0f);
    for (const MeshVertex& vertex : mesh.vertices) {
        slot.positions.push_back(vertex.position);
        slot.texCoords.push_back(vertex.texCoord);
        slot.boundsMin = glm::min(slot.boundsMin, vertex.position);
        slot.boundsMax = glm::max(slot.boundsMax, vertex.position);
    }
    slot.indices = mesh.indices;

    // 4. Usages.
    const vulkan::DeviceCaps& caps = device->GetCaps();
    const bool rayTracing = caps.rayTracing && caps.accelStruct;
    std::uint32_t vertexUsage = BufferUsage::Vertex | BufferUsage::GpuOnly;
    std::uint32_t indexUsage = BufferUsage::Index | BufferUsage::GpuOnly;
    if (rayTracing) {
        vertexUsage |= BufferUsage::AccelerationStructureInput | BufferUsage::DeviceAddress;
        indexUsage |= BufferUsage::Storage | BufferUsage::AccelerationStructureInput | BufferUsage::DeviceAddress;
    }

    // 5. Own buffers. The previous ones (and the previous structure) may
    // still be read by frames in flight: the device goes idle first.
    if (!reuse) {
        if (slot.vertexBuffer || slot.indexBuffer || rtScene->BLAS(meshId).handle != VK_NULL_HANDLE) {
            device->WaitIdle();
            rtScene->DestroyBLAS(*device, meshId);
        }
        slot.vertexBuffer.reset();
        slot.indexBuffer.reset();
        rtScene->ReleaseMeshBuffers(meshId);
        if (vertexCount == 0 || indexCount == 0) {
            // Nothing to draw: an empty slot with no range, meshlets or structure.
            slot.megabufferVertexBase = -1;
            slot.megabufferFirstIndex = 0;
            slot.inMegabuffer = false;
            return true;
        }
        slot.vertexBuffer = device->CreateBuffer(
            vertexUsage, static_cast<std::uint64_t>(vertexCount) * MeshStore::kVertexStride, mesh.vertices.data());
        if (!slot.vertexBuffer) {
            Log(LogLevel::Error, kLogCategory, "Failed to create vertex buffer for mesh {}", meshId);
            return false;
        }
        slot.indexBuffer =
            device->CreateBuffer(indexUsage, static_cast<std::uint64_t>(indexCount) * 4u, mesh.indices.data());
        if (!slot.indexBuffer) {
            Log(LogLevel::Error, kLogCategory, "Failed to create index buffer for mesh {}", meshId);
            return false;
        }
    }

    // 6. Megabuffer placement.
    meshes->WriteToMegabuffers(meshId, mesh, reuse);
    // Every write of this upload is complete before it returns.
    device->ReleasePendingUploads(true);

    // 7. Skinned meshes get neither meshlets nor an acceleration structure.
    if (meshes->Skinned()[meshId]) {
        return true;
    }

    // The distance fields see the mesh's own shape, not a stand-in: its
    // volume gets its atlas layer now and is baked when a compose first
    // gathers an entity of the slot.
    (void)distanceFields->AssignMeshVolume(meshId, mesh);

    // 8. Meshlets for the mesh-shader path.
    if (vertexCount > 0 && indexCount >= 3) {
        if (std::optional<MeshletData> built = BuildMeshletData(mesh)) {
            const MeshletGPUContents contents = PackMeshletGPUContents(*built, mesh);
            MeshletGPUBuffers& gpu = vk->meshletBuffers[meshId];
            // Frames in flight may still read the slot's old meshlet buffers
            // (the visibility pass and the resolve): as with the slot's own
            // buffers, they are replaced only once the device is idle.
            if (std::any_of(gpu.buffers.begin(), gpu.buffers.end(), [](const auto& b) { return b != nullptr; })) {
                device->WaitIdle();
            }
            const auto upload = [this](std::unique_ptr<vulkan::VulkanBuffer>& target, const void* data,
                                       std::size_t bytes) {
                target.reset();
                if (bytes > 0) {
                    target = device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly, bytes, data);
                }
            };
            upload(gpu.buffers[0], contents.positions.data(), contents.positions.size() * sizeof(glm::vec4));
            upload(gpu.buffers[1], contents.meshlets.data(), contents.meshlets.size() * sizeof(GPUMeshletDesc));
            upload(gpu.buffers[2], contents.vertIndices.data(), contents.vertIndices.size() * 4u);
            upload(gpu.buffers[3], contents.primPacked.data(), contents.primPacked.size() * 4u);
            upload(gpu.buffers[4], contents.uvs.data(), contents.uvs.size() * sizeof(glm::vec2));
            upload(gpu.buffers[5], contents.normals.data(), contents.normals.size() * sizeof(glm::vec4));
            upload(gpu.buffers[6], contents.tangents.data(), contents.tangents.size() * sizeof(glm::vec4));
            upload(gpu.buffers[7], contents.vcolors.data(), contents.vcolors.size() * sizeof(glm::vec4));
            device->ReleasePendingUploads(true);
            LogMeshletBuild(*built);
            vk->meshletData[meshId] = std::move(*built);
            if (meshlets->HasColourPipeline()) {
                (void)WriteMeshletDescriptorSet(meshId);
            }
        }
    }

    // 9. Bottom-level acceleration structure.
    const vulkan::VulkanDevice::EntryPoints& entry = device->GetEntryPoints();
    if (!rayTracing || indexCount < 3 || !slot.vertexBuffer || !slot.indexBuffer ||
        entry.getAccelerationStructureBuildSizes == nullptr || entry.createAccelerationStructure == nullptr ||
        entry.cmdBuildAccelerationStructures == nullptr || entry.getAccelerationStructureDeviceAddress == nullptr) {
        return true;
    }
    const VkDevice vkDevice = device->GetDevice();
    RtScene::MeshBLAS& blas = rtScene->BLAS(meshId);
    // The closest-hit shaders read the slot's normals, UVs and tangents.
    rtScene->CreateMeshBuffers(*device, meshId, mesh);

    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
    geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
    VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
    triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
    triangles.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
    triangles.vertexData.deviceAddress = slot.vertexBuffer->GetDeviceAddress();
    triangles.vertexStride = MeshStore::kVertexStride;
    triangles.maxVertex = vertexCount - 1;
    triangles.indexType = VK_INDEX_TYPE_UINT32;
    triangles.indexData.deviceAddress = slot.indexBuffer->GetDeviceAddress();

    VkAccelerationStructureBuildGeometryInfoKHR build{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    build.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    build.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    build.geometryCount = 1;
    build.pGeometries = &geometry;
    const std::uint32_t primitiveCount = indexCount / 3;
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    entry.getAccelerationStructureBuildSizes(vkDevice, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build,
                                             &primitiveCount, &sizes);

    blas.storage = device->CreateBuffer(BufferUsage::AccelerationStructureStorage | BufferUsage::DeviceAddress,
                                        sizes.accelerationStructureSize, nullptr);
    if (!blas.storage) {
        Log(LogLevel::Error, kLogCategory, "BLAS storage buffer create failed for mesh {}", meshId);
        return true;
    }
    VkAccelerationStructureCreateInfoKHR create{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    create.buffer = blas.storage->GetHandle();
    create.offset = 0;
    create.size = sizes.accelerationStructureSize;
    create.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    if (CheckVk(entry.createAccelerationStructure(vkDevice, &create, nullptr, &blas.handle)) != VK_SUCCESS) {
        Log(LogLevel::Error, kLogCategory, "vkCreateAccelerationStructureKHR failed for mesh {}", meshId);
        blas.handle = VK_NULL_HANDLE;
        blas.storage.reset();
        return true;
    }

    // The scratch address must meet the device's alignment; the buffer is
    // made that much larger and the address rounded up inside it.
    const std::uint64_t alignment = ScratchOffsetAlignment(device->GetPhysicalDevice());
    auto scratch = device->CreateBuffer(BufferUsage::Storage | BufferUsage::DeviceAddress,
                                        std::max<std::uint64_t>(sizes.buildScratchSize, 1) + alignment, nullptr);
    vulkan::OneTimeSubmit oneShot(*device);
    if (!scratch || !oneShot.IsRecording()) {
        rtScene->DestroyBLAS(*device, meshId);
        return true;
    }
    build.dstAccelerationStructure = blas.handle;
    build.scratchData.deviceAddress = (scratch->GetDeviceAddress() + alignment - 1) / alignment * alignment;
    const VkAccelerationStructureBuildRangeInfoKHR range{primitiveCount, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    entry.cmdBuildAccelerationStructures(oneShot.Get(), 1, &build, &ranges);
    oneShot.SubmitAndWait();

    VkAccelerationStructureDeviceAddressInfoKHR address{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
    address.accelerationStructure = blas.handle;
    blas.deviceAddress = entry.getAccelerationStructureDeviceAddress(vkDevice, &address);
    Log(LogLevel::Info, kLogCategory, "BLAS built for mesh {} ({} prims, {} B)", meshId, primitiveCount,
        sizes.accelerationStructureSize);
    return true;
}

void Renderer::GetMeshBounds(std::uint32_t meshId, glm::vec3& min, glm::vec3& max) const {
    meshes->GetBounds(meshId, min, max);
}

void Renderer::DestroyMeshBLAS() {
    if (!device) {
        return;
    }
    rtScene->DestroyAllBLAS(*device);
}

void Renderer::DestroyMeshletBuffers() {
    for (MeshletGPUBuffers& gpu : vk->meshletBuffers) {
        for (auto& buffer : gpu.buffers) {
            buffer.reset();
        }
        gpu.set = VK_NULL_HANDLE;  // returned with its pool
    }
}

}  // namespace kavo::rhi
