#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/vulkan/device/device_caps.h"

namespace kavo::rhi::vulkan {

class VulkanDevice;

/// The Vulkan usage of a BufferUsage bit set on a device with these
/// capabilities; empty (with an error line) when the set asks for something the
/// device did not enable (device addresses, acceleration structures, binding
/// tables) or holds no usage at all.
[[nodiscard]] std::optional<VkBufferUsageFlags> TranslateBufferUsage(std::uint32_t usage, const DeviceCaps& caps);

/// A GPU buffer with its own allocation. Host-visible buffers are written and
/// read by mapping; others through a temporary staging buffer on the graphics
/// queue. Main thread only; destroyed before its device.
class VulkanBuffer {
public:
    /// Null when the usage cannot be met, no memory type fits or a Vulkan call fails.
    [[nodiscard]] static std::unique_ptr<VulkanBuffer> Create(VulkanDevice* device, std::uint32_t usage,
                                                              std::uint64_t size, const void* initialData);
    virtual ~VulkanBuffer();
    VulkanBuffer(const VulkanBuffer&) = delete;
    VulkanBuffer& operator=(const VulkanBuffer&) = delete;

    /// The whole buffer mapped until Unmap; null (with an error) when not host-visible.
    [[nodiscard]] virtual void* Map();
    /// Unmaps when mapped; nothing otherwise.
    virtual void Unmap();
    /// Bytes given at creation.
    [[nodiscard]] virtual std::uint64_t GetSize() const { return m_size; }
    /// Writes size bytes at the byte offset; a range outside the buffer is refused
    /// with an error. A staged write returns before the GPU copy finishes; later
    /// graphics-queue work sees the data.
    virtual void UpdateData(const void* data, std::size_t size, std::size_t offset);
    /// Copies size bytes from the byte offset into destination; waits for the
    /// graphics queue on a device-local buffer. False on failure.
    [[nodiscard]] bool ReadbackData(void* destination, std::size_t size, std::size_t offset);

    [[nodiscard]] VkBuffer GetHandle() const { return m_buffer; }
    [[nodiscard]] VkDeviceMemory GetMemory() const { return m_memory; }
    /// 0 unless the usage asked for a device address.
    [[nodiscard]] std::uint64_t GetDeviceAddress() const { return m_deviceAddress; }
    [[nodiscard]] bool IsHostVisible() const { return m_hostVisible; }
    [[nodiscard]] bool IsMapped() const { return m_mapped != nullptr; }

private:
    VulkanBuffer() = default;
    [[nodiscard]] bool InRange(std::size_t size, std::size_t offset, const char* operation) const;
    void StagedWrite(const void* data, std::size_t size, std::size_t offset);
    [[nodiscard]] bool StagedRead(void* destination, std::size_t size, std::size_t offset);

    VulkanDevice* m_device = nullptr;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    VkDeviceMemory m_memory = VK_NULL_HANDLE;
    std::uint64_t m_size = 0;
    void* m_mapped = nullptr;
    std::uint64_t m_deviceAddress = 0;
    bool m_hostVisible = true;
};

}  // namespace kavo::rhi::vulkan
