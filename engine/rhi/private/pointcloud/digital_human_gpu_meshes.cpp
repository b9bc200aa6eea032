/*
 * Keeps one vertex buffer per mesh id and refreshes it from the CPU storage. Buffers are created
 * once per id; UploadDirty then drains the storage's dirty list and copies whole records into the
 * matching buffers. The map owns the buffers, and callers borrow raw pointers.
 */
#include "engine/rhi/private/pointcloud/digital_human_gpu_meshes.h"

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/pointcloud/digital_human_mesh_storage.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {

DigitalHumanGPUMeshes::DigitalHumanGPUMeshes(vulkan::VulkanDevice* device) : m_device(device) {}

// Defaulted here, where VulkanBuffer is a complete type, as the owning pointers need for deletion.
DigitalHumanGPUMeshes::~DigitalHumanGPUMeshes() = default;

bool DigitalHumanGPUMeshes::CreateBuffer(std::uint32_t meshId, std::uint32_t pointCount) {
    // An existing buffer is kept at its old size, even when pointCount differs.
    if (m_buffers.contains(meshId)) {
        return true;
    }
    if (m_device == nullptr || pointCount == 0) {
        return false;
    }
    // Vertex usage without GpuOnly stays host-visible, so the per-frame
    // rewrite is a plain mapped copy.
    std::unique_ptr<vulkan::VulkanBuffer> buffer = m_device->CreateBuffer(
        BufferUsage::Vertex, static_cast<std::uint64_t>(pointCount) * kBytesPerPoint, nullptr);
    if (!buffer) {
        return false;
    }
    m_buffers[meshId] = std::move(buffer);
    return true;
}

vulkan::VulkanBuffer* DigitalHumanGPUMeshes::Find(std::uint32_t meshId) const {
    const auto it = m_buffers.find(meshId);
    return it == m_buffers.end() ? nullptr : it->second.get();
}

std::uint32_t DigitalHumanGPUMeshes::UploadDirty(DigitalHumanMeshStorage& storage) {
    // Taken before the device check, so the marks are cleared even when nothing can be written. An
    // id skipped below waits until it is marked again.
    const std::vector<std::uint32_t> dirty = storage.TakeDirty();
    if (m_device == nullptr) {
        return 0;
    }
    std::uint32_t written = 0;
    for (const std::uint32_t id : dirty) {
        vulkan::VulkanBuffer* buffer = Find(id);
        const DigitalHumanMeshStorage::MeshRecord* record = storage.Find(id);
        if (buffer == nullptr || record == nullptr || record->vertexCount == 0 ||
            record->positions.size() < record->vertexCount) {
            continue;
        }
        // Copies 12 bytes per point, 24000 for 2000 points; the buffer must have been created for
        // at least that many.
        buffer->UpdateData(record->positions.data(),
                           static_cast<std::size_t>(record->vertexCount) * kBytesPerPoint, 0);
        ++written;
    }
    return written;
}

}  // namespace kavo::rhi
