#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "tests/common/validation_log.h"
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

/// A test with a sync-validated device of its own, made before each test
/// (which stops without one) and, after it, waited on and required to have
/// had no validation message.
class SyncValidatedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = CreateSyncValidatedDevice();
        ASSERT_NE(device, nullptr) << "no Vulkan device (is lavapipe installed?)";
        ASSERT_TRUE(device->IsSynchronizationValidationOn());
    }
    void TearDown() override {
        if (device) {
            device->WaitIdle();
            ExpectDeviceValidationClean(*device);
        }
    }

    std::unique_ptr<rhi::vulkan::VulkanDevice> device;
};

}  // namespace kavo::test
