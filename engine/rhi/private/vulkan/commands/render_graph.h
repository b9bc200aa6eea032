#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

/// One kind of use of a buffer or image by a pass. Values above 18 behave as None.
enum class RGAccess : std::uint8_t {
    None = 0,
    ComputeRead = 1,
    ComputeWrite = 2,
    ComputeReadWrite = 3,
    IndirectRead = 4,
    VertexBufferRead = 5,
    IndexBufferRead = 6,
    VertexShaderRead = 7,
    FragmentShaderRead = 8,
    TransferSrc = 9,
    TransferDst = 10,
    ColorAttachmentWrite = 11,
    DepthAttachmentWrite = 12,
    DepthAttachmentRead = 13,
    FragmentSampled = 14,
    ComputeSampled = 15,
    FragmentDepthSampled = 16,
    Present = 17,
    ComputeStorageImage = 18,
};

/// What a use means to the GPU: the stages it runs in, the memory access it
/// makes, the layout an image needs for it (UNDEFINED for buffer-only uses)
/// and whether it writes.
struct RGAccessInfo {
    VkPipelineStageFlags stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    VkAccessFlags access = 0;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool write = false;
};

/// The table entry of an access; unknown values give None's entry.
[[nodiscard]] const RGAccessInfo& GetRGAccessInfo(RGAccess access);

/// A buffer or image the graph tracks, with its current state.
struct RGResource {
    std::string name;  // for identification only
    VkBuffer buffer = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkImageAspectFlags aspectMask = 0;
    VkImageLayout currentLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    RGAccess currentAccess = RGAccess::None;
    bool isImage = false;
};

/// One access of a pass: an index returned by an import and the use.
struct RGResourceAccess {
    std::uint32_t resource = 0;
    RGAccess access = RGAccess::None;
};

/// A pass: its accesses and the function that records it.
struct RGPass {
    std::string name;
    std::vector<RGResourceAccess> accesses;
    std::function<void(VkCommandBuffer)> execute;
};

/// The one pipeline barrier recorded before a pass.
struct RGBarrier {
    VkPipelineStageFlags srcStages = 0;
    VkPipelineStageFlags dstStages = 0;
    /// Set when buffers had hazards; they share one global memory barrier.
    bool hasMemoryBarrier = false;
    VkMemoryBarrier memoryBarrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    std::vector<VkImageMemoryBarrier> imageBarriers;
};

/// Records a barrier into a command buffer; the default is vkCmdPipelineBarrier.
using RGBarrierRecorder = std::function<void(VkCommandBuffer, const RGBarrier&)>;

/// A per-recording list of passes with automatic synchronisation: resources
/// are imported with their current state, passes declare their accesses, and
/// Execute records each pass behind at most one barrier covering all of its
/// hazards and layout transitions. Passes run in insertion order; nothing is
/// allocated, reordered or culled. Built on the stack, executed once.
class RenderGraph {
public:
    RenderGraph() = default;
    /// A graph whose barriers go to recorder instead of the command buffer.
    explicit RenderGraph(RGBarrierRecorder recorder) : m_recorder(std::move(recorder)) {}

    /// Tracks a buffer (state: None); returns its resource index.
    std::uint32_t ImportBuffer(std::string name, VkBuffer buffer);
    /// Tracks an image in the layout it really is in and the use that put it there.
    std::uint32_t ImportImage(std::string name, VkImage image, VkImageAspectFlags aspect, VkImageLayout currentLayout,
                              RGAccess currentAccess);
    /// Appends a pass; nothing is recorded until Execute.
    void AddPass(std::string name, std::vector<RGResourceAccess> accesses,
                 std::function<void(VkCommandBuffer)> execute);
    /// Records every pass in order, each behind its barrier.
    void Execute(VkCommandBuffer commandBuffer);

    [[nodiscard]] const std::vector<RGResource>& GetResources() const { return m_resources; }
    [[nodiscard]] const std::vector<RGPass>& GetPasses() const { return m_passes; }

private:
    std::vector<RGResource> m_resources;
    std::vector<RGPass> m_passes;
    RGBarrierRecorder m_recorder;
};

}  // namespace kavo::rhi::vulkan
