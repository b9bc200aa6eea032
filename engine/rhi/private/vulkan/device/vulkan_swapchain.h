#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/format.h"

struct SDL_Window;

namespace kavo::rhi::vulkan {

class VulkanDevice;

/// The process-wide pre-rotation switch, on at start. While on, a chain is
/// created in the display's rotation and the renderer rotates its output into
/// it; a change takes effect at the next chain build.
void SetPreRotationEnabled(bool enabled);
[[nodiscard]] bool IsPreRotationEnabled();

/// The window's surface, its swap chain, the chain's images and one view per
/// image. Acquires and presents with the device's frame semaphores and
/// rebuilds itself on resize. Made by VulkanDevice::CreateSwapchain, owned by
/// the renderer, destroyed before the device. Main thread only.
class VulkanSwapchain {
public:
    /// Surface and chain for the window; null (with an error line) on failure.
    [[nodiscard]] static std::unique_ptr<VulkanSwapchain> Create(VulkanDevice* device, SDL_Window* window,
                                                                 std::uint32_t width, std::uint32_t height);

    virtual ~VulkanSwapchain();
    VulkanSwapchain(const VulkanSwapchain&) = delete;
    VulkanSwapchain& operator=(const VulkanSwapchain&) = delete;

    /// Acquires the next image, signalling the image-available semaphore of the
    /// frame slot. True on success and on suboptimal; false on out-of-date (no
    /// log line), on any other failure (logged) and while the chain has no images.
    [[nodiscard]] virtual bool AcquireNextImage(std::uint64_t timeoutNs);
    /// Presents the current image after its render-finished semaphore. False
    /// when the caller must rebuild the chain (Resize).
    [[nodiscard]] virtual bool Present();
    /// Rebuilds the chain and its views for a new window size. False when no
    /// usable chain could be made; the wrapper then has no images until a
    /// later Resize succeeds, and acquire and present answer false.
    virtual bool Resize(std::uint32_t width, std::uint32_t height);
    /// The image format as an RHI format; Format::Undefined when it has none.
    [[nodiscard]] virtual Format GetFormat() const;
    /// Size of the logical output.
    [[nodiscard]] virtual VkExtent2D GetExtent() const { return m_extent; }
    /// Size of the images: the extent, swapped for a quarter-turn rotation.
    [[nodiscard]] virtual VkExtent2D GetImageExtent() const { return m_imageExtent; }
    /// Quarter turns of the pre-transform (0 for identity and any other transform).
    [[nodiscard]] virtual std::uint32_t GetTransform() const;
    [[nodiscard]] virtual std::uint32_t GetImageCount() const { return static_cast<std::uint32_t>(m_images.size()); }
    /// Index of the image from the last acquire.
    [[nodiscard]] virtual std::uint32_t GetCurrentImage() const { return m_currentImage; }

    /// The renderer's frame slot; picks the image-available semaphore of the next acquire.
    void SetFrameSlot(std::uint32_t slot) { m_frameSlot = slot; }
    [[nodiscard]] std::uint32_t GetFrameSlot() const { return m_frameSlot; }
    [[nodiscard]] const std::vector<VkImage>& GetImages() const { return m_images; }
    [[nodiscard]] const std::vector<VkImageView>& GetImageViews() const { return m_imageViews; }
    [[nodiscard]] VkFormat GetVkFormat() const { return m_format; }
    [[nodiscard]] VkSurfaceTransformFlagBitsKHR GetVkTransform() const { return m_transform; }
    [[nodiscard]] std::uint32_t GetSuboptimalPresentCount() const { return m_suboptimalPresents; }
    /// True while the chain has images that may be acquired.
    [[nodiscard]] bool IsUsable() const { return m_swapchain != VK_NULL_HANDLE && !m_images.empty(); }

    /// Asks for this many images instead of the surface's minimum plus one
    /// (0 = automatic); applied at the next build. For diagnostics and tests.
    void SetImageCountOverride(std::uint32_t count) { m_imageCountOverride = count; }

private:
    VulkanSwapchain(VulkanDevice* device, SDL_Window* window) : m_device(device), m_window(window) {}

    [[nodiscard]] bool CreateChain(std::uint32_t width, std::uint32_t height);
    [[nodiscard]] bool CreateImageViews();
    /// False (with the error line) when the chain holds more images than the
    /// device has semaphores for.
    [[nodiscard]] bool CheckImageCount() const;
    void DestroyImageViews();
    void DestroyChain();

    VulkanDevice* m_device = nullptr;
    VkSurfaceKHR m_surface = VK_NULL_HANDLE;
    VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
    VkFormat m_format = VK_FORMAT_UNDEFINED;
    VkExtent2D m_extent{0, 0};
    VkExtent2D m_imageExtent{0, 0};
    VkSurfaceTransformFlagBitsKHR m_transform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    std::uint32_t m_suboptimalPresents = 0;
    std::vector<VkImage> m_images;
    std::vector<VkImageView> m_imageViews;
    std::uint32_t m_currentImage = 0;
    std::uint32_t m_frameSlot = 0;
    SDL_Window* m_window = nullptr;
    std::uint32_t m_imageCountOverride = 0;
};

}  // namespace kavo::rhi::vulkan
