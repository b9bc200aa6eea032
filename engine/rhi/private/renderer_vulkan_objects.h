#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// The renderer's raw Vulkan handles that no wrapper owns. Renderer::Shutdown
/// releases each one and sets it back to null.
struct RendererVulkanObjects {
    VkQueryPool timestampQueryPool = VK_NULL_HANDLE;  // GPU timestamps of both frame slots
};

}  // namespace kavo::rhi
