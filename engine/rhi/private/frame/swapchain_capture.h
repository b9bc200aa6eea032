#pragma once

#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// Screenshots of the swap chain. Reading a swap-chain image after it was
/// presented is undefined in Vulkan (the presentation engine owns it), so a
/// capture is asked for before EndFrame: EndFrame then copies the finished
/// image into a host-visible buffer ahead of the present transition, and
/// WritePNG writes that copy once the frame's work is done. Owns that
/// buffer, its memory and what the chain was like at the copy.
class SwapchainCapture {
public:
    SwapchainCapture();
    ~SwapchainCapture();
    SwapchainCapture(const SwapchainCapture&) = delete;
    SwapchainCapture& operator=(const SwapchainCapture&) = delete;

    /// Asks the next EndFrame to copy the swap-chain image before it is
    /// presented, for a WritePNG after that EndFrame.
    void Request() { m_requested = true; }
    /// EndFrame's step before the present transition: copies the acquired
    /// image (in colour-attachment layout) to the capture buffer when asked.
    /// A chain without an image extent is copied at the display size.
    void Record(const vulkan::VulkanDevice& device, const vulkan::VulkanSwapchain& swapchain,
                const FramePassContext& frame, std::uint32_t imageIndex, VkExtent2D displayExtent);
    /// Writes the image of the last frame copied on request as an upright RGBA
    /// PNG; false (logged) without such a copy or when writing fails.
    [[nodiscard]] bool WritePNG(const vulkan::VulkanDevice& device, const std::string& path);
    /// Releases the capture buffer (also after each written PNG).
    void Destroy(VkDevice device);

private:
    /// A host-visible, host-coherent transfer destination of the given size;
    /// false with what was made left for Destroy.
    bool CreateBuffer(const vulkan::VulkanDevice& device, VkDeviceSize bytes);

    bool m_requested = false;  // Request before EndFrame
    bool m_ready = false;      // the capture buffer holds the last copied frame
    /// Host-visible copy of the swap-chain image of a requested capture.
    VkBuffer m_buffer = VK_NULL_HANDLE;
    VkDeviceMemory m_memory = VK_NULL_HANDLE;
    VkDeviceSize m_bytes = 0;
    VkExtent2D m_extent{0, 0};                // the copied image's extent
    VkFormat m_format = VK_FORMAT_UNDEFINED;  // the swap chain's format at the copy
    std::uint32_t m_transform = 0;            // quarter turns of the chain at the copy
    VkExtent2D m_logicalExtent{0, 0};         // the upright extent at the copy
};

}  // namespace kavo::rhi
