#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

class DigitalHumanMeshStorage;

/// The GPU copies of the DigitalHuman point clouds: one host-visible vertex
/// buffer of 12 bytes per point for each mesh id. Main thread only; destroyed
/// before the device.
class DigitalHumanGPUMeshes {
public:
    /// Bytes of one point in a vertex buffer (three floats).
    static constexpr std::uint32_t kBytesPerPoint = 12;

    /// device may be null: nothing is then created or written.
    explicit DigitalHumanGPUMeshes(vulkan::VulkanDevice* device);
    ~DigitalHumanGPUMeshes();
    DigitalHumanGPUMeshes(const DigitalHumanGPUMeshes&) = delete;
    DigitalHumanGPUMeshes& operator=(const DigitalHumanGPUMeshes&) = delete;

    /// Makes a vertex buffer for pointCount points under the id unless it has
    /// one; false when there is no device or creation fails.
    bool CreateBuffer(std::uint32_t meshId, std::uint32_t pointCount);
    /// The id's buffer, or null.
    [[nodiscard]] vulkan::VulkanBuffer* Find(std::uint32_t meshId) const;
    /// Takes the storage's dirty ids and writes each id that has both a buffer
    /// and a non-empty record; returns the number of buffers written.
    std::uint32_t UploadDirty(DigitalHumanMeshStorage& storage);

private:
    vulkan::VulkanDevice* m_device = nullptr;
    std::unordered_map<std::uint32_t, std::unique_ptr<vulkan::VulkanBuffer>> m_buffers;
};

}  // namespace kavo::rhi
