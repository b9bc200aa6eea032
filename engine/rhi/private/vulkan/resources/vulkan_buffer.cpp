/*
 * Creates Vulkan buffers from engine usage bits and moves data in and out of them. Create
 * translates the usage, picks a memory type and records in m_hostVisible whether the CPU can map
 * it; that flag then decides each transfer's path. Host-visible buffers are mapped and copied with
 * memcpy, others go through a temporary staging buffer and a one-time command buffer on the
 * graphics queue. Staged writes return without waiting and leave their resources with the device
 * as a pending upload, whereas staged reads block until the queue is idle.
 */
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

#include <cstring>
#include <string>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"

namespace kavo::rhi::vulkan {
namespace {

using core::Log;
using core::LogLevel;

// Usages whose buffers must have a device address. The mask drives both the capability check in
// TranslateBufferUsage and the allocation flag and address query in Create, so a new usage that
// needs an address has to be added here as well as in kBits.
constexpr std::uint32_t kAddressBits = BufferUsage::DeviceAddress | BufferUsage::AccelerationStructureInput |
                                       BufferUsage::AccelerationStructureStorage | BufferUsage::ShaderBindingTable;

// A temporary host-visible buffer for one staged copy.
struct Staging {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
};

// Accepts a staging buffer in whatever state creation left it, and resets it so that a repeated
// call finds nothing to release. The GPU must no longer be using the buffer.
void DestroyStaging(VkDevice device, Staging& staging) {
    if (staging.mapped != nullptr) {
        vkUnmapMemory(device, staging.memory);
    }
    if (staging.buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device, staging.buffer, nullptr);
    }
    if (staging.memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, staging.memory, nullptr);
    }
    staging = Staging{};
}

// Allocates, binds and maps host-visible memory for a created staging buffer.
bool BackStaging(const VulkanDevice& owner, Staging& staging) {
    const VkDevice device = owner.GetDevice();
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device, staging.buffer, &requirements);
    // On a failure from here on, whatever was already made stays in staging; the caller passes it
    // to DestroyStaging.
    const MemoryTypeChoice choice = owner.ChooseMemoryType(requirements.memoryTypeBits, kHostMemory);
    if (choice.index == kNoMemoryType) {
        return false;
    }
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = choice.index;
    if (CheckVk(vkAllocateMemory(device, &allocate, nullptr, &staging.memory)) != VK_SUCCESS) {
        staging.memory = VK_NULL_HANDLE;
        return false;
    }
    if (CheckVk(vkBindBufferMemory(device, staging.buffer, staging.memory, 0)) != VK_SUCCESS) {
        return false;
    }
    if (CheckVk(vkMapMemory(device, staging.memory, 0, VK_WHOLE_SIZE, 0, &staging.mapped)) != VK_SUCCESS) {
        staging.mapped = nullptr;
        return false;
    }
    return true;
}

VkResult CreateStagingBuffer(VkDevice device, std::size_t size, VkBufferUsageFlags usage, Staging& staging) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    const VkResult result = CheckVk(vkCreateBuffer(device, &info, nullptr, &staging.buffer));
    if (result != VK_SUCCESS) {
        // The null handle tells DestroyStaging that there is no buffer to destroy.
        staging.buffer = VK_NULL_HANDLE;
    }
    return result;
}

}  // namespace

// Checks the requested features against the device first, then ORs together the flags of each
// matching table row. Vertex with GpuOnly, for example, yields the vertex-buffer flag plus both
// transfer flags. Returns nullopt, after logging, when a feature is missing or no row matches;
// unknown bits next to a known one are ignored.
std::optional<VkBufferUsageFlags> TranslateBufferUsage(std::uint32_t usage, const DeviceCaps& caps) {
    struct Bit {
        std::uint32_t bit;
        VkBufferUsageFlags flags;
    };
    static constexpr Bit kBits[] = {
        {BufferUsage::Vertex, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT},
        {BufferUsage::Index, VK_BUFFER_USAGE_INDEX_BUFFER_BIT},
        {BufferUsage::Uniform, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
        {BufferUsage::Storage, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
        {BufferUsage::Indirect, VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT},
        {BufferUsage::DeviceAddress, VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {BufferUsage::AccelerationStructureInput, VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                                      VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {BufferUsage::AccelerationStructureStorage,
         VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {BufferUsage::ShaderBindingTable,
         VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {BufferUsage::GpuOnly, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT},
        {BufferUsage::TransferDestination, VK_BUFFER_USAGE_TRANSFER_DST_BIT},
    };
    // Usages of features the device did not enable would make an invalid buffer.
    const char* missing = nullptr;
    // The tests run from the most specific feature to the most general, so the log names only the
    // first one missing. A shader binding table on a device without ray tracing is reported as
    // such, even if buffer device addresses are missing too.
    if ((usage & BufferUsage::ShaderBindingTable) != 0 && !caps.rayTracing) {
        missing = "ray tracing";
    } else if ((usage & (BufferUsage::AccelerationStructureInput | BufferUsage::AccelerationStructureStorage)) != 0 &&
               !caps.accelStruct) {
        missing = "acceleration structures";
    } else if ((usage & kAddressBits) != 0 && !caps.bufferDeviceAddress) {
        missing = "buffer device addresses";
    }
    if (missing != nullptr) {
        Log(LogLevel::Error, kLogCategory, "Buffer usage 0x{:x} needs {}, which the device does not offer", usage,
            missing);
        return std::nullopt;
    }
    VkBufferUsageFlags flags = 0;
    for (const Bit& bit : kBits) {
        if ((usage & bit.bit) != 0) {
            flags |= bit.flags;
        }
    }
    if (flags == 0) {
        Log(LogLevel::Error, kLogCategory, "Buffer usage 0x{:x} names no known usage", usage);
        return std::nullopt;
    }
    return flags;
}

// Returns null on failure. Since m_device is set before the Vulkan buffer is created, each later
// early return lets the destructor release what exists so far. The device pointer is kept, not
// owned, and must outlive the buffer.
std::unique_ptr<VulkanBuffer> VulkanBuffer::Create(VulkanDevice* device, std::uint32_t usage, std::uint64_t size,
                                                   const void* initialData) {
    if (device == nullptr) {
        return nullptr;
    }
    if (size == 0) {
        Log(LogLevel::Error, kLogCategory, "Buffer of 0 bytes requested");
        return nullptr;
    }
    const DeviceCaps& caps = device->GetCaps();
    const std::optional<VkBufferUsageFlags> vkUsage = TranslateBufferUsage(usage, caps);
    if (!vkUsage) {
        return nullptr;
    }
    const VkDevice vkDevice = device->GetDevice();
    std::unique_ptr<VulkanBuffer> buffer(new VulkanBuffer());
    buffer->m_device = device;
    buffer->m_size = size;
    const bool needsAddress = (usage & kAddressBits) != 0;

    // GPU skinning writes vertices on the async-compute queue.
    const std::uint32_t families[] = {device->GetGraphicsFamily(), device->GetAsyncComputeFamily()};
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = *vkUsage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Concurrent sharing lets both queue families use a skinned vertex buffer without ownership
    // transfers. The families must differ, because Vulkan requires the listed indices to be
    // unique; with one shared family, exclusive mode is enough.
    if (device->GetAsyncComputeQueue() != VK_NULL_HANDLE && (usage & BufferUsage::Vertex) != 0 &&
        (usage & BufferUsage::Storage) != 0 && families[0] != families[1]) {
        info.sharingMode = VK_SHARING_MODE_CONCURRENT;
        info.queueFamilyIndexCount = 2;
        info.pQueueFamilyIndices = families;
    }
    if (CheckVk(vkCreateBuffer(vkDevice, &info, nullptr, &buffer->m_buffer)) != VK_SUCCESS) {
        buffer->m_buffer = VK_NULL_HANDLE;
        return nullptr;
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(vkDevice, buffer->m_buffer, &requirements);

    MemoryTypeChoice choice;
    bool chosen = false;
    if ((usage & BufferUsage::GpuOnly) != 0) {
        choice = device->ChooseMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (choice.index != kNoMemoryType) {
            // A device-local type may be host-visible as well, as is common on integrated GPUs.
            // Such a buffer is then mapped and written directly, with no staging copy.
            buffer->m_hostVisible = (choice.flags & kHostMemory) == kHostMemory;
            chosen = true;
        } else {
            Log(LogLevel::Warning, kLogCategory,
                "No DEVICE_LOCAL memory type for buffer — falling back to host-visible");
        }
    }
    // Reached by buffers without GpuOnly and by GpuOnly ones that found no device-local type. So a
    // buffer that is not host-visible always has GpuOnly, and with it the transfer usages the
    // staged copies need.
    if (!chosen) {
        choice = device->ChooseMemoryType(requirements.memoryTypeBits, kHostMemory);
        if (choice.index == kNoMemoryType) {
            Log(LogLevel::Error, kLogCategory, "Failed to find suitable memory type for buffer");
            return nullptr;  // the destructor destroys the half-made buffer
        }
        buffer->m_hostVisible = true;
    }

    VkMemoryAllocateFlagsInfo flagsInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // Vulkan requires this allocation flag on memory bound to a buffer created with the
    // device-address usage.
    allocate.pNext = needsAddress ? &flagsInfo : nullptr;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = choice.index;
    if (CheckVk(vkAllocateMemory(vkDevice, &allocate, nullptr, &buffer->m_memory)) != VK_SUCCESS) {
        buffer->m_memory = VK_NULL_HANDLE;
        return nullptr;
    }
    if (CheckVk(vkBindBufferMemory(vkDevice, buffer->m_buffer, buffer->m_memory, 0)) != VK_SUCCESS) {
        return nullptr;
    }
    // The address can be queried only once memory is bound.
    if (needsAddress) {
        VkBufferDeviceAddressInfo address{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
        address.buffer = buffer->m_buffer;
        buffer->m_deviceAddress = vkGetBufferDeviceAddress(vkDevice, &address);
    }
    // Has to come last: UpdateData relies on the bound memory and on m_hostVisible.
    if (initialData != nullptr) {
        buffer->UpdateData(initialData, size, 0);
    }
    return buffer;
}

VulkanBuffer::~VulkanBuffer() {
    if (m_device == nullptr || m_buffer == VK_NULL_HANDLE) {
        return;
    }
    // Unmapping and destroying the buffer come before freeing the memory under them. Nothing here
    // waits for the GPU, so the caller must make sure that no submitted work still uses the
    // buffer.
    const VkDevice device = m_device->GetDevice();
    if (m_mapped != nullptr) {
        vkUnmapMemory(device, m_memory);
    }
    vkDestroyBuffer(device, m_buffer, nullptr);
    if (m_memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, m_memory, nullptr);
    }
}

// Maps the whole buffer once and returns the same pointer until Unmap, because Vulkan forbids
// mapping memory that is already mapped. Calls are not counted: a single Unmap ends the mapping
// for everyone holding the pointer.
void* VulkanBuffer::Map() {
    if (!m_hostVisible) {
        Log(LogLevel::Error, kLogCategory, "Map() on a DEVICE_LOCAL buffer — use ReadbackData/UpdateData instead");
        return nullptr;
    }
    if (m_mapped == nullptr) {
        if (CheckVk(vkMapMemory(m_device->GetDevice(), m_memory, 0, m_size, 0, &m_mapped)) != VK_SUCCESS) {
            m_mapped = nullptr;
        }
    }
    return m_mapped;
}

void VulkanBuffer::Unmap() {
    if (m_mapped != nullptr) {
        vkUnmapMemory(m_device->GetDevice(), m_memory);
        m_mapped = nullptr;
    }
}

bool VulkanBuffer::InRange(std::size_t size, std::size_t offset, const char* operation) const {
    // Written as a subtraction because offset + size could wrap around and pass. The first test
    // keeps the subtraction from going below zero. In a 256-byte buffer, 100 bytes at offset 200
    // fail, since only 56 remain; 0 bytes at offset 256 pass.
    if (offset > m_size || size > m_size - offset) {
        Log(LogLevel::Error, kLogCategory, "{}: {} bytes at offset {} lie outside the {}-byte buffer", operation, size,
            offset, m_size);
        return false;
    }
    return true;
}

void VulkanBuffer::UpdateData(const void* data, std::size_t size, std::size_t offset) {
    if (size == 0 || data == nullptr || !InRange(size, offset, "UpdateData")) {
        return;
    }
    // The staged path returns before the GPU has copied anything, but data is already in the
    // staging buffer by then, so the caller may reuse its memory.
    if (!m_hostVisible) {
        StagedWrite(data, size, offset);
        return;
    }
    // A mapping the caller holds stays valid; one made here is undone.
    const bool wasMapped = m_mapped != nullptr;
    void* mapped = Map();
    if (mapped == nullptr) {
        return;
    }
    std::memcpy(static_cast<std::uint8_t*>(mapped) + offset, data, size);
    if (!wasMapped) {
        Unmap();
    }
}

// Copies data into a staging buffer of exactly size bytes and submits a GPU copy to offset.
// Writing 64 bytes at offset 256 moves staging bytes 0 to 63 to buffer bytes 256 to 319. Failures
// are logged and leave the target unchanged.
void VulkanBuffer::StagedWrite(const void* data, std::size_t size, std::size_t offset) {
    const VkDevice device = m_device->GetDevice();
    Staging staging;
    if (CreateStagingBuffer(device, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging) != VK_SUCCESS) {
        Log(LogLevel::Error, kLogCategory, "StagedWrite: staging buffer creation failed ({} bytes)", size);
        return;
    }
    if (!BackStaging(*m_device, staging)) {
        Log(LogLevel::Error, kLogCategory, "StagedWrite: staging alloc/map failed ({} bytes)", size);
        DestroyStaging(device, staging);
        return;
    }
    std::memcpy(staging.mapped, data, size);
    vkUnmapMemory(device, staging.memory);
    // Cleared so that DestroyStaging does not unmap the memory a second time on a later failure.
    staging.mapped = nullptr;

    PendingUpload upload;
    upload.stagingBuffer = staging.buffer;
    upload.stagingMemory = staging.memory;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    // Doubles as the success flag: each following stage runs only while it is null, and the
    // cleanup below uses it to name the stage that failed.
    const char* failedStep = nullptr;
    if (BeginOneShot(device, m_device->GetGraphicsFamily(), upload.commandPool, commands, failedStep)) {
        VkBufferCopy region{};
        region.srcOffset = 0;
        region.dstOffset = offset;
        region.size = size;
        vkCmdCopyBuffer(commands, staging.buffer, m_buffer, 1, &region);
        // Makes the copied bytes visible to reads of any kind in commands that follow on this
        // queue, including later submissions. The buffer may serve as vertex, index or shader
        // data, so the destination is not narrowed to one stage.
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1,
                             &barrier, 0, nullptr, 0, nullptr);
        if (CheckVk(vkEndCommandBuffer(commands)) != VK_SUCCESS) {
            failedStep = "command buffer";
        }
    }
    if (failedStep == nullptr) {
        // The fence signals when the copy is done, which is what tells when the staging resources
        // may be released.
        VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        if (CheckVk(vkCreateFence(device, &fenceInfo, nullptr, &upload.fence)) != VK_SUCCESS) {
            upload.fence = VK_NULL_HANDLE;
            failedStep = "fence";
        }
    }
    if (failedStep == nullptr) {
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        if (CheckVk(vkQueueSubmit(m_device->GetGraphicsQueue(), 1, &submit, upload.fence)) != VK_SUCCESS) {
            failedStep = "submit";
        }
    }
    // No copy is running on this path, since the submit was either not reached or refused, so
    // everything can be destroyed at once.
    if (failedStep != nullptr) {
        if (upload.fence != VK_NULL_HANDLE) {
            vkDestroyFence(device, upload.fence, nullptr);
        }
        if (upload.commandPool != VK_NULL_HANDLE) {
            vkDestroyCommandPool(device, upload.commandPool, nullptr);
        }
        DestroyStaging(device, staging);
        Log(LogLevel::Error, kLogCategory, "StagedWrite: {} failed", failedStep);
        return;
    }
    m_device->ReleasePendingUploads(false);
    // From here on the staging buffer, its memory, the command pool and the fence belong to the
    // pending upload, so staging is deliberately not destroyed here.
    m_device->AddPendingUpload(upload);
}

bool VulkanBuffer::ReadbackData(void* destination, std::size_t size, std::size_t offset) {
    // The range check precedes the size test, so an empty read beyond the end fails while one at
    // or before the end succeeds without touching destination.
    if (destination == nullptr || !InRange(size, offset, "ReadbackData")) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    if (!m_hostVisible) {
        return StagedRead(destination, size, offset);
    }
    // As in UpdateData, a mapping that the caller already holds is left in place.
    const bool wasMapped = m_mapped != nullptr;
    void* mapped = Map();
    if (mapped == nullptr) {
        return false;
    }
    std::memcpy(destination, static_cast<const std::uint8_t*>(mapped) + offset, size);
    if (!wasMapped) {
        Unmap();
    }
    return true;
}

// Blocks until the graphics queue is idle, which includes all other work submitted to it, so this
// is costly in the middle of a frame. destination is written only if every step succeeded.
bool VulkanBuffer::StagedRead(void* destination, std::size_t size, std::size_t offset) {
    const VkDevice device = m_device->GetDevice();
    Staging staging;
    if (CreateStagingBuffer(device, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, staging) != VK_SUCCESS ||
        !BackStaging(*m_device, staging)) {
        Log(LogLevel::Error, kLogCategory, "ReadbackData: staging buffer creation failed ({} bytes)", size);
        DestroyStaging(device, staging);
        return false;
    }
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    const char* failedStep = nullptr;
    bool ok = BeginOneShot(device, m_device->GetGraphicsFamily(), pool, commands, failedStep);
    if (ok) {
        VkBufferCopy region{};
        region.srcOffset = offset;
        region.dstOffset = 0;
        region.size = size;
        vkCmdCopyBuffer(commands, m_buffer, staging.buffer, 1, &region);
        ok = CheckVk(vkEndCommandBuffer(commands)) == VK_SUCCESS;
    }
    if (ok) {
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        ok = CheckVk(vkQueueSubmit(m_device->GetGraphicsQueue(), 1, &submit, VK_NULL_HANDLE)) == VK_SUCCESS &&
             CheckVk(vkQueueWaitIdle(m_device->GetGraphicsQueue())) == VK_SUCCESS;
    }
    // Destroying the pool frees its command buffer too. The pool is tested separately from ok
    // because BeginOneShot may fail after creating it.
    if (pool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(device, pool, nullptr);
    }
    if (ok) {
        // Has to happen before DestroyStaging, which unmaps the source.
        std::memcpy(destination, staging.mapped, size);
    }
    DestroyStaging(device, staging);
    return ok;
}

}  // namespace kavo::rhi::vulkan
