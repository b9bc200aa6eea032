#pragma once

// Shared pieces of the RHI tests: one headless device with validation per test
// executable, a fixture that fails a test on any validation error, and a
// private X display for the tests that need a window.

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {

/// Owns the process's shared headless device; made on first use, destroyed
/// after the last test.
class SharedDeviceEnvironment : public ::testing::Environment {
public:
    static rhi::vulkan::VulkanDevice* Get() {
        if (!s_device && !s_tried) {
            s_tried = true;
            rhi::vulkan::VulkanDeviceDesc desc;
            desc.headless = true;
            desc.validation = true;
            s_device = rhi::vulkan::VulkanDevice::Create(desc);
        }
        return s_device.get();
    }
    void TearDown() override { s_device.reset(); }

private:
    static inline std::unique_ptr<rhi::vulkan::VulkanDevice> s_device;
    static inline bool s_tried = false;
};

inline ::testing::Environment* const kSharedDeviceEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedDeviceEnvironment);

/// Tests on the shared device; any validation error during the test fails it.
class RhiDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = SharedDeviceEnvironment::Get();
        ASSERT_NE(device, nullptr) << "no Vulkan device (is lavapipe installed?)";
        m_errorsBefore = device->GetValidationMessageCount();
    }
    void TearDown() override {
        if (device != nullptr) {
            device->WaitIdle();
            ExpectDeviceValidationClean(*device, m_errorsBefore);
        }
    }

    rhi::vulkan::VulkanDevice* device = nullptr;

private:
    std::uint32_t m_errorsBefore = 0;
};

/// A private X server for the test's lifetime, started through the shared
/// XvfbServer; sets DISPLAY (and XDG_RUNTIME_DIR when unset) for the process.
class WindowTestDisplay {
public:
    WindowTestDisplay() {
        if (getenv("XDG_RUNTIME_DIR") == nullptr) {
            char dir[] = "/tmp/kavo-xdg-XXXXXX";
            if (mkdtemp(dir) != nullptr) {
                m_runtimeDir = dir;
                setenv("XDG_RUNTIME_DIR", dir, 1);
            }
        }
        m_display = m_server.Start("320x240x24");
        if (!m_display.empty()) {
            setenv("DISPLAY", m_display.c_str(), 1);
        }
    }
    ~WindowTestDisplay() {
        m_server.Stop();
        if (!m_runtimeDir.empty()) {
            rmdir(m_runtimeDir.c_str());
        }
    }
    WindowTestDisplay(const WindowTestDisplay&) = delete;
    WindowTestDisplay& operator=(const WindowTestDisplay&) = delete;

    /// ":N" once the server runs, empty when it could not start.
    [[nodiscard]] const std::string& Display() const { return m_display; }

private:
    XvfbServer m_server;
    std::string m_display;
    std::string m_runtimeDir;
};

}  // namespace kavo::test
