#pragma once

// The fixture of the GPU tests that run on one headless renderer made once
// per test executable by a gtest environment: each test takes the renderer
// and fails on any validation message it caused.

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/validation_log.h"

namespace kavo::test {

/// Environment is the gtest environment whose static Get() returns the
/// shared renderer, or null when no device could be made.
template <typename Environment>
class SharedRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = Environment::Get();
        ASSERT_NE(renderer, nullptr) << "no Vulkan device (is lavapipe installed?)";
        m_messagesBefore = renderer->device->GetValidationMessageCount();
    }
    void TearDown() override {
        if (renderer != nullptr) {
            renderer->device->WaitIdle();
            ExpectDeviceValidationClean(*renderer->device, m_messagesBefore);
        }
    }

    rhi::Renderer* renderer = nullptr;

private:
    std::uint32_t m_messagesBefore = 0;
};

}  // namespace kavo::test
