#pragma once

#include <memory>

#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {

/// A headless device with the validation layer and its synchronization
/// checks on, for tests whose own barriers are part of what they check; null
/// without a Vulkan driver.
inline std::unique_ptr<rhi::vulkan::VulkanDevice> CreateSyncValidatedDevice() {
    KeepValidationLayerMapped();
    rhi::vulkan::VulkanDeviceDesc desc;
    desc.headless = true;
    desc.validation = true;
    desc.synchronizationValidation = true;
    return rhi::vulkan::VulkanDevice::Create(desc);
}

}  // namespace kavo::test
