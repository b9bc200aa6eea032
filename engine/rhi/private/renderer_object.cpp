/*
 * Covers the renderer's construction, its teardown and the lookup of a texture's bindless slot.
 * Shutdown waits for the device to go idle, releases what it owns in a fixed order and clears the
 * initialized flag, which makes a second call return at once. The destructor relies on that flag
 * to run Shutdown only when it is still due.
 */
#include "engine/core/log.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_fence.h"
#include "engine/rhi/private/vulkan/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/vulkan_texture.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

Renderer::Renderer() : vk(std::make_unique<RendererVulkanObjects>()) {}

Renderer::~Renderer() {
    if (initialized) {
        Shutdown();
    }
    // The members go in reverse declaration order from here: everything made
    // from the device first, the device last.
}

void Renderer::Shutdown() {
    if (!initialized) {
        return;
    }
    if (device) {
        // Work already submitted may still use the query pool, command buffers and textures, so
        // the wait comes before any release.
        device->WaitIdle();
    }
    if (vk->timestampQueryPool != VK_NULL_HANDLE) {
        // This is a raw handle with no owning wrapper, so it has to be destroyed by hand while the
        // device still exists.
        vkDestroyQueryPool(device->GetDevice(), vk->timestampQueryPool, nullptr);
        vk->timestampQueryPool = VK_NULL_HANDLE;
    }
    timestampsUsable = false;
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        frameCommandBuffers[slot].reset();
        frameFences[slot].reset();
    }
    // Per-texture sets go with their descriptor pools, not one by one.
    textures.clear();
    bindlessRegistry.reset();
    swapchain.reset();
    initialized = false;
    core::Log(core::LogLevel::Info, vulkan::kLogCategory, "Renderer shut down");
}

std::int32_t Renderer::GetTextureBindlessSlot(std::uint32_t textureId) const {
    // After Shutdown has emptied the texture list, every id takes this path and yields -1.
    if (textureId >= textures.size()) {
        return -1;
    }
    return textures[textureId].bindlessSlot;
}

}  // namespace kavo::rhi
