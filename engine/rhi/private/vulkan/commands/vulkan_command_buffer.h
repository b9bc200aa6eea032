#pragma once

#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/image_layout.h"
#include "engine/rhi/private/vulkan/commands/command_pool_allocator.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi::vulkan {

class VulkanBuffer;
class VulkanDevice;

/// The one colour attachment of BeginRendering.
struct ColorAttachmentDesc {
    VkImageView view = VK_NULL_HANDLE;
    std::uint32_t loadOp = 0;                        // 0 load, 1 clear, else don't care
    std::uint32_t storeOp = 0;                       // 0 store, else don't care
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // red, green, blue, alpha
};

struct Viewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

struct ScissorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// RHI pipeline-stage bits of ImageBarrierDesc.
namespace BarrierStage {
inline constexpr std::uint32_t TopOfPipe = 0x1;
inline constexpr std::uint32_t ColorAttachmentOutput = 0x2;
inline constexpr std::uint32_t BottomOfPipe = 0x4;
inline constexpr std::uint32_t Transfer = 0x8;
inline constexpr std::uint32_t FragmentShader = 0x10;
}  // namespace BarrierStage

/// RHI access bits of ImageBarrierDesc.
namespace BarrierAccess {
inline constexpr std::uint32_t ColorAttachmentWrite = 0x1;
inline constexpr std::uint32_t ColorAttachmentRead = 0x2;
inline constexpr std::uint32_t MemoryRead = 0x4;
inline constexpr std::uint32_t MemoryWrite = 0x8;
}  // namespace BarrierAccess

/// A layout transition of mip 0, layer 0 of a colour image.
struct ImageBarrierDesc {
    VkImage image = VK_NULL_HANDLE;
    ImageLayout oldLayout = ImageLayout::Undefined;
    ImageLayout newLayout = ImageLayout::Undefined;
    std::uint32_t srcStages = 0;  // BarrierStage bits
    std::uint32_t dstStages = 0;
    std::uint32_t srcAccess = 0;  // BarrierAccess bits
    std::uint32_t dstAccess = 0;
};

/// The Vulkan stages of a BarrierStage set (unknown bits ignored).
[[nodiscard]] VkPipelineStageFlags ToVkPipelineStages(std::uint32_t stages);
/// The Vulkan access mask of a BarrierAccess set (unknown bits ignored).
[[nodiscard]] VkAccessFlags ToVkAccess(std::uint32_t access);

/// One primary command buffer with its own pool on the graphics family, reused
/// across frames. Main thread only; destroyed before its device.
class VulkanCommandBuffer {
public:
    /// Null when the pool or the command buffer cannot be made.
    [[nodiscard]] static std::unique_ptr<VulkanCommandBuffer> Create(VulkanDevice* device);
    virtual ~VulkanCommandBuffer();
    VulkanCommandBuffer(const VulkanCommandBuffer&) = delete;
    VulkanCommandBuffer& operator=(const VulkanCommandBuffer&) = delete;

    /// Resets and begins for one submission; the last recording must have finished executing.
    virtual void Begin();
    virtual void End();
    /// Dynamic rendering into one colour attachment (attachment-optimal layout), no depth.
    virtual void BeginRendering(const ColorAttachmentDesc& color, const VkExtent2D& extent);
    virtual void EndRendering();
    virtual void BindPipeline(IRHIPipeline* pipeline);
    virtual void BindVertexBuffers(std::uint32_t firstBinding, VulkanBuffer* buffer, std::uint64_t offset);
    virtual void Draw(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t firstVertex,
                      std::uint32_t firstInstance);
    /// 16-bit indices when sixteenBit, 32-bit otherwise.
    virtual void BindIndexBuffer(VulkanBuffer* buffer, std::uint64_t offset, bool sixteenBit);
    virtual void DrawIndexed(std::uint32_t indexCount, std::uint32_t instanceCount, std::uint32_t firstIndex,
                             std::int32_t vertexOffset, std::uint32_t firstInstance);
    virtual void BindDescriptorSets(IRHIPipeline* pipeline, std::uint32_t firstSet, VkDescriptorSet set);
    virtual void SetViewport(const Viewport& viewport);
    virtual void SetScissor(const ScissorRect& rect);
    /// Transitions mip 0, layer 0 (colour aspect) of the image.
    virtual void ImageBarrier(const ImageBarrierDesc& barrier);
    virtual void BindComputePipeline(IRHIPipeline* pipeline);
    virtual void BindComputeDescriptorSets(IRHIPipeline* pipeline, std::uint32_t firstSet, VkDescriptorSet set);
    virtual void Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);

    /// The raw command buffer, for passes that record Vulkan commands directly.
    [[nodiscard]] VkCommandBuffer GetHandle() const { return m_commandBuffer; }
    /// The host memory the driver records into.
    [[nodiscard]] const CommandPoolAllocator& GetHostMemory() const { return *m_hostMemory; }

private:
    VulkanCommandBuffer() = default;

    VulkanDevice* m_device = nullptr;
    // Declared before the pool handle so it is destroyed after the pool.
    std::unique_ptr<CommandPoolAllocator> m_hostMemory;
    VkCommandPool m_pool = VK_NULL_HANDLE;
    VkCommandBuffer m_commandBuffer = VK_NULL_HANDLE;
};

}  // namespace kavo::rhi::vulkan
