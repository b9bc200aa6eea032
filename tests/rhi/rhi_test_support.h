#pragma once

// Shared pieces of the RHI tests: one headless device with validation per test
// executable, a fixture that fails a test on any validation error, and a
// private Xvfb server for the tests that need a window.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "tests/common/validation_log.h"

extern char** environ;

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

/// A private X server for the test's lifetime; sets DISPLAY (and
/// XDG_RUNTIME_DIR when unset) for the process.
class XvfbServer {
public:
    XvfbServer() {
        if (getenv("XDG_RUNTIME_DIR") == nullptr) {
            char dir[] = "/tmp/kavo-xdg-XXXXXX";
            if (mkdtemp(dir) != nullptr) {
                m_runtimeDir = dir;
                setenv("XDG_RUNTIME_DIR", dir, 1);
            }
        }
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",    "-displayfd", fd.c_str(),   "-nolisten", "tcp",
                              "-screen", "0",          "320x240x24", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            m_pid = -1;
            close(fds[0]);
            return;
        }
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            m_display = ":" + number;
            setenv("DISPLAY", m_display.c_str(), 1);
        }
    }
    ~XvfbServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (!m_runtimeDir.empty()) {
            rmdir(m_runtimeDir.c_str());
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// ":N" once the server runs, empty when it could not start.
    [[nodiscard]] const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_runtimeDir;
};

}  // namespace kavo::test
