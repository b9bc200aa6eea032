/*
 * Gives a window a Vulkan surface and a chain of images, and runs the acquire and present cycle on
 * them. Creation makes the surface first, then the chain, then one view per image, and teardown
 * runs the other way. In a frame, the index stored by a successful acquire selects both the
 * semaphore and the image of the following present, so acquire must come first. When present
 * answers false, the caller resizes, which rebuilds everything except the surface.
 */
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"

#include <atomic>

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/swapchain_policy.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_format.h"

namespace kavo::rhi::vulkan {
namespace {

using core::Log;
using core::LogLevel;

std::atomic<bool> g_preRotation{true};
// Set by the first suboptimal present that is let through, so that log line appears once per
// process, not once per chain or frame.
std::atomic<bool> g_suboptimalNoted{false};

}  // namespace

// An existing chain keeps its transform until it is rebuilt, but Present reads the switch at once:
// turning it off also stops the checks for a changed surface transform.
void SetPreRotationEnabled(bool enabled) {
    g_preRotation = enabled;
}

bool IsPreRotationEnabled() {
    return g_preRotation;
}

std::unique_ptr<VulkanSwapchain> VulkanSwapchain::Create(VulkanDevice* device, SDL_Window* window, std::uint32_t width,
                                                         std::uint32_t height) {
    // From here on an early return is enough to clean up, because the destructor frees whatever
    // the chain already holds.
    std::unique_ptr<VulkanSwapchain> chain(new VulkanSwapchain(device, window));
    if (SDL_Vulkan_CreateSurface(window, device->GetInstance(), &chain->m_surface) != SDL_TRUE) {
        chain->m_surface = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "SDL_Vulkan_CreateSurface failed: {}", SDL_GetError());
        return nullptr;
    }
    // Presentation goes to the graphics queue, so it is the graphics family that has to support
    // this surface.
    VkBool32 presentable = VK_FALSE;
    CheckVk(vkGetPhysicalDeviceSurfaceSupportKHR(device->GetPhysicalDevice(), device->GetGraphicsFamily(),
                                                 chain->m_surface, &presentable));
    if (presentable != VK_TRUE) {
        Log(LogLevel::Error, kLogCategory, "Graphics queue does not support presentation");
        return nullptr;
    }
    // The views need the images and the format that CreateChain stores, so the order is fixed.
    if (!chain->CreateChain(width, height) || !chain->CreateImageViews()) {
        return nullptr;
    }
    if (!chain->CheckImageCount()) {
        return nullptr;
    }
    Log(LogLevel::Info, kLogCategory, "Swap chain created ({}x{}, {} images, transform {}, image {}x{})",
        chain->m_extent.width, chain->m_extent.height, chain->GetImageCount(), TransformName(chain->m_transform),
        chain->m_imageExtent.width, chain->m_imageExtent.height);
    return chain;
}

// Views go before the chain that owns their images, and the chain before its surface. Nothing here
// waits for the GPU, so work using the images must have finished.
VulkanSwapchain::~VulkanSwapchain() {
    if (m_device == nullptr) {
        return;
    }
    DestroyImageViews();
    m_images.clear();
    DestroyChain();
    if (m_surface != VK_NULL_HANDLE && m_device->GetInstance() != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(m_device->GetInstance(), m_surface, nullptr);
    }
}

// Builds a chain from what the surface offers and replaces the old one only once the new one
// exists. On false the members are unchanged and the old handle is still held, so the caller must
// release it. Views of the old images must already be destroyed, since success destroys those
// images.
bool VulkanSwapchain::CreateChain(std::uint32_t width, std::uint32_t height) {
    const VkPhysicalDevice gpu = m_device->GetPhysicalDevice();
    VkSurfaceCapabilitiesKHR caps{};
    CheckVk(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu, m_surface, &caps));
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, m_surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, m_surface, &count, formats.data());
    // The second call may write fewer entries than the first one announced, so the list is cut to
    // the count it returned.
    formats.resize(count);
    count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, m_surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, m_surface, &count, modes.data());
    modes.resize(count);

    const VkSurfaceFormatKHR format = ChooseSurfaceFormat(formats);
    const VkPresentModeKHR presentMode = ChoosePresentMode(modes);
    const VkExtent2D extent = ChooseExtent(caps, width, height);
    const VkSurfaceTransformFlagBitsKHR transform = ChooseTransform(caps, IsPreRotationEnabled());
    std::uint32_t imageCount = ChooseImageCount(caps);
    if (m_imageCountOverride != 0) {
        imageCount = m_imageCountOverride;
    }

    // A minimised window (or a surface that reports nothing) has no size to
    // create images at; asking the driver anyway is invalid usage.
    if (extent.width == 0 || extent.height == 0 || format.format == VK_FORMAT_UNDEFINED) {
        Log(LogLevel::Error, kLogCategory,
            "Failed to create swap chain: the surface offers no images ({}x{}, {} formats)", extent.width,
            extent.height, formats.size());
        return false;
    }

    // For a quarter-turn transform the sides swap: an extent of 1080x1920 gives images of
    // 1920x1080.
    const VkExtent2D imageExtent = ImageExtentFor(extent, transform);
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = m_surface;
    // This is only a minimum. The driver may create more images, so the real number is read back
    // below and checked by CheckImageCount.
    info.minImageCount = imageCount;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = imageExtent;
    info.imageArrayLayers = 1;
    // Transfer source: screenshots copy straight out of the presented images.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Declares that the images are already rotated this way, so the renderer has to draw to match
    // m_transform.
    info.preTransform = transform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = presentMode;
    info.clipped = VK_TRUE;
    // Null on the first build. Passing the old chain retires it even if creation fails, so it
    // can't be acquired from again and is only good for destruction.
    info.oldSwapchain = m_swapchain;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    const VkResult result = vkCreateSwapchainKHR(m_device->GetDevice(), &info, nullptr, &created);
    if (result != VK_SUCCESS) {
        Log(LogLevel::Error, kLogCategory, "Failed to create swap chain ({})", static_cast<int>(result));
        return false;
    }
    // Must run before m_swapchain is overwritten, or the new chain would be destroyed and the old
    // one leaked.
    DestroyChain();
    m_swapchain = created;
    m_format = format.format;
    m_extent = extent;
    m_transform = transform;
    m_imageExtent = imageExtent;
    m_suboptimalPresents = 0;

    count = 0;
    vkGetSwapchainImagesKHR(m_device->GetDevice(), m_swapchain, &count, nullptr);
    m_images.resize(count);
    CheckVk(vkGetSwapchainImagesKHR(m_device->GetDevice(), m_swapchain, &count, m_images.data()));
    m_images.resize(count);
    return true;
}

// Appends one entry per image, so the list must be empty on entry. A failed view is stored as null
// and the loop goes on, which keeps view and image indices equal; the result is then false.
bool VulkanSwapchain::CreateImageViews() {
    bool ok = true;
    m_imageViews.reserve(m_images.size());
    for (VkImage image : m_images) {
        VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        info.image = image;
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = m_format;
        info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
        info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        if (CheckVk(vkCreateImageView(m_device->GetDevice(), &info, nullptr, &view)) != VK_SUCCESS) {
            ok = false;
        }
        m_imageViews.push_back(view);
    }
    return ok;
}

// Present picks its semaphore by image index, and the device has kFrameSemaphoreCount of them.
// With 16 images the highest index is 15 and passes; a 17th image would get a null semaphore.
bool VulkanSwapchain::CheckImageCount() const {
    if (m_images.size() > kFrameSemaphoreCount) {
        Log(LogLevel::Error, kLogCategory, "Swap chain has {} images but the device syncs at most {} - unsupported",
            m_images.size(), kFrameSemaphoreCount);
        return false;
    }
    return true;
}

void VulkanSwapchain::DestroyImageViews() {
    for (VkImageView view : m_imageViews) {
        if (view != VK_NULL_HANDLE) {
            vkDestroyImageView(m_device->GetDevice(), view, nullptr);
        }
    }
    m_imageViews.clear();
}

// Resetting the handle makes a second call harmless and lets the next build start without an old
// chain.
void VulkanSwapchain::DestroyChain() {
    if (m_swapchain != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(m_device->GetDevice(), m_swapchain, nullptr);
        m_swapchain = VK_NULL_HANDLE;
    }
}

// On failure m_currentImage keeps its earlier value, so the caller must not render or present
// after a false.
bool VulkanSwapchain::AcquireNextImage(std::uint64_t timeoutNs) {
    if (!IsUsable()) {
        return false;  // a failed rebuild; the caller resizes again
    }
    std::uint32_t index = 0;
    const VkResult result =
        vkAcquireNextImageKHR(m_device->GetDevice(), m_swapchain, timeoutNs,
                              m_device->GetImageAvailableSemaphore(m_frameSlot), VK_NULL_HANDLE, &index);
    // A suboptimal acquire still hands over an image and signals the semaphore, so the frame has
    // to go on and consume both.
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
        m_currentImage = index;
        return true;
    }
    if (result != VK_ERROR_OUT_OF_DATE_KHR) {
        Log(LogLevel::Error, kLogCategory, "Failed to acquire swap chain image ({})", static_cast<int>(result));
    }
    return false;
}

// Needs a successful acquire and a submit that signals the render-finished semaphore of that same
// image, because the present waits on it.
bool VulkanSwapchain::Present() {
    if (!IsUsable()) {
        return false;
    }
    const VkSemaphore wait = m_device->GetRenderFinishedSemaphore(m_currentImage);
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &wait;
    info.swapchainCount = 1;
    info.pSwapchains = &m_swapchain;
    info.pImageIndices = &m_currentImage;
    const VkResult result = vkQueuePresentKHR(m_device->GetPresentQueue(), &info);
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        return false;
    }
    // The image was still queued for presentation. Answering false each time would rebuild the
    // chain on every such frame, so that happens only when a due check finds that the surface
    // transform differs from the chain's.
    if (result == VK_SUBOPTIMAL_KHR) {
        if (IsPreRotationEnabled()) {
            ++m_suboptimalPresents;
            // Limits how often the surface is queried while suboptimal results keep coming.
            if (IsSuboptimalCheckDue(m_suboptimalPresents)) {
                VkSurfaceCapabilitiesKHR caps{};
                if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_device->GetPhysicalDevice(), m_surface, &caps) ==
                        VK_SUCCESS &&
                    SurfaceTransformChanged(caps, m_transform)) {
                    Log(LogLevel::Info, kLogCategory, "Surface transform changed ({} -> {}); rebuilding the swap chain",
                        TransformName(m_transform), TransformName(caps.currentTransform));
                    return false;
                }
            }
        }
        // The exchange returns the previous value, so only the first caller sees false and logs.
        if (!g_suboptimalNoted.exchange(true)) {
            Log(LogLevel::Info, kLogCategory,
                "Present reports VK_SUBOPTIMAL_KHR (surface transform mismatch); presenting as-is, no resize");
        }
        return true;
    }
    if (result != VK_SUCCESS) {
        Log(LogLevel::Error, kLogCategory, "Failed to present swap chain image ({})", static_cast<int>(result));
        return false;
    }
    return true;
}

// The device must be idle first, since frames in flight may still use the views and images
// destroyed here. The surface is kept.
bool VulkanSwapchain::Resize(std::uint32_t width, std::uint32_t height) {
    m_device->WaitIdle();
    DestroyImageViews();
    m_images.clear();
    // A chain that cannot be rebuilt, or one with more images than there are
    // frame semaphores, must not reach the next frame: acquire and present
    // would index semaphores and views that do not exist.
    bool ok = CreateChain(width, height);
    if (ok) {
        ok = CreateImageViews() && CheckImageCount();
    }
    // After a failed CreateChain the old, retired chain is still held; after a later failure it is
    // the new one. Releasing either makes IsUsable false, and the next Resize starts from a null
    // handle.
    if (!ok) {
        DestroyImageViews();
        m_images.clear();
        DestroyChain();
        Log(LogLevel::Error, kLogCategory,
            "Swap chain resize to {}x{} failed; presentation paused until the next resize", width, height);
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Swap chain resized to {}x{} (transform {}, image {}x{})", m_extent.width,
        m_extent.height, TransformName(m_transform), m_imageExtent.width, m_imageExtent.height);
    return true;
}

Format VulkanSwapchain::GetFormat() const {
    return FromVkFormat(m_format);
}

// A 90 degree rotation gives 1 and a 270 degree one gives 3.
std::uint32_t VulkanSwapchain::GetTransform() const {
    return TransformQuarterTurns(m_transform);
}

}  // namespace kavo::rhi::vulkan
