/*
 * Wraps one primary Vulkan command buffer and its own pool, turning the engine's descriptions into
 * Vulkan calls. Create builds both handles, Begin resets and reopens the buffer, the binding,
 * drawing, dispatch and barrier methods append to it, and End closes it for submission. The
 * methods share m_commandBuffer, so the order of calls is the order of recorded commands. Draws
 * belong between BeginRendering and EndRendering, while dispatches and layout changes belong
 * outside that pair.
 */
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"

#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_format.h"

namespace kavo::rhi::vulkan {
namespace {

// The dynamic_cast gives null for a null pointer or for a pipeline not derived from
// VulkanPipelineBase, and the result is then VK_NULL_HANDLE. Callers that bind the result need a
// real Vulkan pipeline.
VkPipeline PipelineOf(IRHIPipeline* pipeline) {
    auto* base = dynamic_cast<VulkanPipelineBase*>(pipeline);
    return base != nullptr ? base->GetPipeline() : VK_NULL_HANDLE;
}

// Descriptor sets are bound against a layout rather than a pipeline, so this is the part the
// descriptor methods need.
VkPipelineLayout LayoutOf(IRHIPipeline* pipeline) {
    auto* base = dynamic_cast<VulkanPipelineBase*>(pipeline);
    return base != nullptr ? base->GetLayout() : VK_NULL_HANDLE;
}

}  // namespace

// Each engine bit is tested separately, so a combined mask such as ColorAttachmentOutput with
// FragmentShader yields both Vulkan stages. Bits not listed are dropped and an empty mask gives 0,
// so a new BarrierStage value needs its own line here.
VkPipelineStageFlags ToVkPipelineStages(std::uint32_t stages) {
    VkPipelineStageFlags flags = 0;
    if ((stages & BarrierStage::TopOfPipe) != 0) flags |= VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    if ((stages & BarrierStage::ColorAttachmentOutput) != 0) flags |= VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    if ((stages & BarrierStage::BottomOfPipe) != 0) flags |= VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    if ((stages & BarrierStage::Transfer) != 0) flags |= VK_PIPELINE_STAGE_TRANSFER_BIT;
    if ((stages & BarrierStage::FragmentShader) != 0) flags |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    return flags;
}

// Works like ToVkPipelineStages. A result of 0 is meaningful here: the barrier then orders stages
// without making any memory access available or visible.
VkAccessFlags ToVkAccess(std::uint32_t access) {
    VkAccessFlags flags = 0;
    if ((access & BarrierAccess::ColorAttachmentWrite) != 0) flags |= VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    if ((access & BarrierAccess::ColorAttachmentRead) != 0) flags |= VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
    if ((access & BarrierAccess::MemoryRead) != 0) flags |= VK_ACCESS_MEMORY_READ_BIT;
    if ((access & BarrierAccess::MemoryWrite) != 0) flags |= VK_ACCESS_MEMORY_WRITE_BIT;
    return flags;
}

std::unique_ptr<VulkanCommandBuffer> VulkanCommandBuffer::Create(VulkanDevice* device) {
    std::unique_ptr<VulkanCommandBuffer> commands(new VulkanCommandBuffer());
    // Set before anything can fail, because returning nullptr below destroys the half-built object
    // and its destructor needs the device to free a pool that was already made.
    commands->m_device = device;
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // This flag is what permits Begin to reset the buffer on its own instead of resetting the
    // whole pool.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device->GetGraphicsFamily();
    // The allocator must exist before the pool, which takes its callbacks at creation.
    commands->m_hostMemory = std::make_unique<CommandPoolAllocator>();
    if (CheckVk(vkCreateCommandPool(device->GetDevice(), &poolInfo, commands->m_hostMemory->Callbacks(),
                                    &commands->m_pool)) != VK_SUCCESS) {
        commands->m_pool = VK_NULL_HANDLE;
        return nullptr;
    }
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = commands->m_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    if (CheckVk(vkAllocateCommandBuffers(device->GetDevice(), &allocate, &commands->m_commandBuffer)) != VK_SUCCESS) {
        commands->m_commandBuffer = VK_NULL_HANDLE;
        return nullptr;
    }
    return commands;
}

VulkanCommandBuffer::~VulkanCommandBuffer() {
    if (m_device == nullptr) {
        return;
    }
    // The buffer goes before the pool it was allocated from. The GPU must have finished with it by
    // this point.
    if (m_commandBuffer != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(m_device->GetDevice(), m_pool, 1, &m_commandBuffer);
    }
    if (m_pool != VK_NULL_HANDLE) {
        // Vulkan requires callbacks matching those used at creation. m_hostMemory is still alive
        // here, since members are destroyed after the destructor body.
        vkDestroyCommandPool(m_device->GetDevice(), m_pool, m_hostMemory->Callbacks());
    }
}

// Starts a fresh recording and discards the previous one. The buffer must no longer be pending on
// the GPU, so the caller has to wait for its last submission first.
void VulkanCommandBuffer::Begin() {
    CheckVk(vkResetCommandBuffer(m_commandBuffer, 0));
    // This follows the reset and comes before new commands are recorded, so the allocator is told
    // at the point where the old recording is gone.
    m_hostMemory->FinishReset();
    VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    CheckVk(vkBeginCommandBuffer(m_commandBuffer, &info));
}

void VulkanCommandBuffer::End() {
    CheckVk(vkEndCommandBuffer(m_commandBuffer));
}

// Opens dynamic rendering with one colour target and no depth. The image must already be in the
// colour-attachment layout, which an earlier ImageBarrier can arrange, and EndRendering must close
// the scope.
void VulkanCommandBuffer::BeginRendering(const ColorAttachmentDesc& color, const VkExtent2D& extent) {
    VkRenderingAttachmentInfo attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    attachment.imageView = color.view;
    attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.resolveMode = VK_RESOLVE_MODE_NONE;
    // The engine codes are 0 for load and 1 for clear; other values mean the old contents may be
    // lost. For the store code, 0 keeps the result and anything else lets it be discarded.
    attachment.loadOp = color.loadOp == 0   ? VK_ATTACHMENT_LOAD_OP_LOAD
                        : color.loadOp == 1 ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                            : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.storeOp = color.storeOp == 0 ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The colour is copied whatever the load code is, but Vulkan reads it just for a clear.
    for (int i = 0; i < 4; ++i) {
        attachment.clearValue.color.float32[i] = color.clearColor[i];
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea.offset = {0, 0};
    info.renderArea.extent = extent;
    info.layerCount = 1;
    info.viewMask = 0;
    info.colorAttachmentCount = 1;
    info.pColorAttachments = &attachment;
    vkCmdBeginRendering(m_commandBuffer, &info);
}

void VulkanCommandBuffer::EndRendering() {
    vkCmdEndRendering(m_commandBuffer);
}

void VulkanCommandBuffer::BindPipeline(IRHIPipeline* pipeline) {
    vkCmdBindPipeline(m_commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, PipelineOf(pipeline));
}

// Binds a single buffer at firstBinding; the offset is in bytes. The buffer pointer is
// dereferenced, so it must not be null.
void VulkanCommandBuffer::BindVertexBuffers(std::uint32_t firstBinding, VulkanBuffer* buffer, std::uint64_t offset) {
    const VkBuffer handle = buffer->GetHandle();
    const VkDeviceSize deviceOffset = offset;
    vkCmdBindVertexBuffers(m_commandBuffer, firstBinding, 1, &handle, &deviceOffset);
}

void VulkanCommandBuffer::Draw(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t firstVertex,
                               std::uint32_t firstInstance) {
    vkCmdDraw(m_commandBuffer, vertexCount, instanceCount, firstVertex, firstInstance);
}

void VulkanCommandBuffer::BindIndexBuffer(VulkanBuffer* buffer, std::uint64_t offset, bool sixteenBit) {
    // The byte offset must be a multiple of the index size, 2 or 4. With 16-bit indices, offset 12
    // starts at the seventh index.
    vkCmdBindIndexBuffer(m_commandBuffer, buffer->GetHandle(), offset,
                         sixteenBit ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
}

void VulkanCommandBuffer::DrawIndexed(std::uint32_t indexCount, std::uint32_t instanceCount, std::uint32_t firstIndex,
                                      std::int32_t vertexOffset, std::uint32_t firstInstance) {
    vkCmdDrawIndexed(m_commandBuffer, indexCount, instanceCount, firstIndex, vertexOffset, firstInstance);
}

// The pipeline supplies just its layout here and is not bound by this call. One set goes to slot
// firstSet, with no dynamic offsets.
void VulkanCommandBuffer::BindDescriptorSets(IRHIPipeline* pipeline, std::uint32_t firstSet, VkDescriptorSet set) {
    vkCmdBindDescriptorSets(m_commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, LayoutOf(pipeline), firstSet, 1, &set, 0,
                            nullptr);
}

void VulkanCommandBuffer::SetViewport(const Viewport& viewport) {
    const VkViewport vk{viewport.x, viewport.y, viewport.width, viewport.height, viewport.minDepth, viewport.maxDepth};
    vkCmdSetViewport(m_commandBuffer, 0, 1, &vk);
}

void VulkanCommandBuffer::SetScissor(const ScissorRect& rect) {
    const VkRect2D vk{{rect.x, rect.y}, {rect.width, rect.height}};
    vkCmdSetScissor(m_commandBuffer, 0, 1, &vk);
}

// Translates the engine's stages, accesses and layouts into one Vulkan image barrier. Stages
// select which work waits on which, while the access masks say which writes must become visible to
// which uses.
void VulkanCommandBuffer::ImageBarrier(const ImageBarrierDesc& barrier) {
    VkImageMemoryBarrier vk{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    vk.srcAccessMask = ToVkAccess(barrier.srcAccess);
    vk.dstAccessMask = ToVkAccess(barrier.dstAccess);
    vk.oldLayout = ToVkImageLayout(barrier.oldLayout);
    vk.newLayout = ToVkImageLayout(barrier.newLayout);
    vk.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    vk.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    vk.image = barrier.image;
    // Covers the colour aspect's first mip and first layer; other subresources are left untouched.
    vk.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(m_commandBuffer, ToVkPipelineStages(barrier.srcStages), ToVkPipelineStages(barrier.dstStages),
                         0, 0, nullptr, 0, nullptr, 1, &vk);
}

// Compute has its own bind point, so this leaves the bound graphics pipeline in place, and the
// same holds for the compute descriptor sets.
void VulkanCommandBuffer::BindComputePipeline(IRHIPipeline* pipeline) {
    vkCmdBindPipeline(m_commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, PipelineOf(pipeline));
}

void VulkanCommandBuffer::BindComputeDescriptorSets(IRHIPipeline* pipeline, std::uint32_t firstSet,
                                                    VkDescriptorSet set) {
    vkCmdBindDescriptorSets(m_commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, LayoutOf(pipeline), firstSet, 1, &set, 0,
                            nullptr);
}

// The counts are workgroups, not invocations: with a shader local size of 8 by 8 by 1, a dispatch
// of 4, 2, 1 runs 32 by 16 by 1 invocations.
void VulkanCommandBuffer::Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    vkCmdDispatch(m_commandBuffer, x, y, z);
}

}  // namespace kavo::rhi::vulkan
