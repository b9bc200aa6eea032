/*
 * Provides blocking one-time command submission and sampler creation for frame code.
 */
#include "engine/rhi/private/frame/frame_image.h"

#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

namespace kavo::rhi {

using vulkan::CheckVk;

void SubmitOneShot(vulkan::VulkanDevice& device, const std::function<void(VkCommandBuffer)>& record) {
    vulkan::OneTimeSubmit oneShot(device);
    // When recording could not start, the callback is never run and the caller gets no sign of it.
    if (!oneShot.IsRecording()) {
        return;
    }
    // Runs before this function returns, so the callback may capture the caller's locals by
    // reference.
    record(oneShot.Get());
    oneShot.SubmitAndWait();
}

VkSampler CreateFrameSampler(VkDevice device, bool linear, VkSamplerAddressMode addressUV,
                             VkSamplerAddressMode addressW, float maxLod) {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = info.magFilter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = addressUV;
    info.addressModeV = addressUV;
    info.addressModeW = addressW;
    info.minLod = 0.0f;
    // With a maxLod of 0, sampling stays on the view's first mip level.
    info.maxLod = maxLod;
    info.anisotropyEnable = VK_FALSE;
    info.compareEnable = VK_FALSE;
    VkSampler sampler = VK_NULL_HANDLE;
    // Failure is reported as a null handle, which the caller has to check.
    if (vulkan::CheckVk(vkCreateSampler(device, &info, nullptr, &sampler)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return sampler;
}

}  // namespace kavo::rhi
