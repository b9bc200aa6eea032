#pragma once

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame_image.h"

namespace kavo::rhi {

/// The renderer's raw Vulkan handles that no wrapper owns. Renderer::Shutdown
/// releases each one and sets it back to null.
struct RendererVulkanObjects {
    VkQueryPool timestampQueryPool = VK_NULL_HANDLE;  // GPU timestamps of both frame slots

    // Frame targets, the camera depth target and the composite's inputs.
    FrameImage depth;                                          // "CameraDepth", D32, render size
    FrameImage hdr;                                            // "HDRTarget", RGBA16F, render size
    VkSampler hdrSampler = VK_NULL_HANDLE;                     // linear, clamp U/V, repeat W
    VkSampler depthSampler = VK_NULL_HANDLE;                   // nearest; only when D32 cannot be filtered linearly
    FrameImage aerialPlaceholder;                              // 1x1x1 3D (0, 0, 0, 1) until the aerial LUT is bound
    VkDescriptorSetLayout environmentSetLayout = VK_NULL_HANDLE;  // the composite's 12 bindings
    VkDescriptorSet hdrEnvironmentSet = VK_NULL_HANDLE;
    FrameImage normal;                                         // "NormalGBuffer", RGBA8, render size
    VkSampler normalSampler = VK_NULL_HANDLE;
    FrameImage motion;                                         // "MotionVectorTarget", RG16F, render size
    VkSampler motionSampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout motionSetLayout = VK_NULL_HANDLE;
    VkDescriptorSet motionSet = VK_NULL_HANDLE;
    /// Holds the HDR environment set and the motion-vector set; they are freed
    /// with their targets, so resizes do not accumulate sets.
    VkDescriptorPool frameTargetPool = VK_NULL_HANDLE;
};

}  // namespace kavo::rhi
