#pragma once

#include <cstdint>
#include <functional>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// The sky set as the probes join it: binding 1 of the scene's set gets the
/// probe cube array, and the capture binds a copy of its own.
struct ProbeSkySetInputs {
    /// The scene's sky set, and its bits of bindings an effect wrote its own
    /// image at (bit 2: the BRDF table was computed).
    VkDescriptorSet skySet = VK_NULL_HANDLE;
    std::uint32_t* effectBindings = nullptr;
    /// The layout of the capture's copy, and the sky-view table it binds
    /// where it has nothing of its own.
    VkDescriptorSetLayout skySetLayout = VK_NULL_HANDLE;
    VkImageView skyViewLut = VK_NULL_HANDLE;
    /// The BRDF table and, when it exists, the occlusion image.
    VkImageView brdfView = VK_NULL_HANDLE;
    VkSampler brdfSampler = VK_NULL_HANDLE;
    VkImageView aoView = VK_NULL_HANDLE;
    VkSampler aoSampler = VK_NULL_HANDLE;
    /// Moves the atmosphere tables that were never filled into the read
    /// layout, recorded with the probes' own first transition.
    std::function<void(VkCommandBuffer)> recordFirstUseTransitions;
};

}  // namespace kavo::rhi
