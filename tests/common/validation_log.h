#pragma once

// The Vulkan validation layer in tests: a test that runs with the layer fails
// on any message it reports (warnings too), except those on the suppression
// list, which the software device itself causes; and it checks that the
// layer came on at all, since a layer that silently stayed off reports
// nothing.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/log_capture.h"

namespace kavo::test {

/// The environment entry that turns the layer on for a child process.
inline constexpr const char* kValidationLayerEnv = "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation";
/// The renderer's line once the layer is on (category and message).
inline constexpr const char* kValidationOnLine = "[Rendering] Vulkan validation on: its messages go to the log";
/// What every validation message of the log starts with, after its level.
inline constexpr const char* kValidationMessagePrefix = "Vulkan validation: ";

/// A validation message that is not the engine's fault.
struct ValidationSuppression {
    const char* fragment;  // text the message contains (its message id)
    const char* reason;    // why it is the device's and not ours
};

/// The messages every validation test lets pass.
[[nodiscard]] const std::vector<ValidationSuppression>& ValidationSuppressions();

/// True when the suppression list covers the message.
[[nodiscard]] bool IsSuppressedValidationMessage(const std::string& message);

/// The warning and error lines of an engine log that carry a validation
/// message the suppression list does not cover.
[[nodiscard]] std::vector<std::string> UnsuppressedValidationLines(const std::string& log);

/// Fails the current test unless the log holds the layer's start-up line and
/// no validation message outside the suppression list.
void ExpectValidationClean(const std::string& log);

/// Fails the current test unless the device (a renderer's VulkanDevice) has
/// the layer on and reported nothing outside the suppression list after its
/// first `from` messages.
template <typename Device>
void ExpectDeviceValidationClean(const Device& device, std::uint32_t from = 0) {
    EXPECT_TRUE(device.IsValidationOn()) << "the validation layer did not come on";
    const std::vector<std::string>& kept = device.GetValidationMessages();
    for (std::size_t i = from; i < kept.size(); ++i) {
        if (!IsSuppressedValidationMessage(kept[i])) {
            ADD_FAILURE() << "Vulkan validation: " << kept[i];
        }
    }
    // Messages past the kept ones cannot be judged: they fail.
    EXPECT_LE(device.GetValidationMessageCount(), std::max<std::size_t>(kept.size(), from))
        << "more validation messages than the device keeps";
}

/// Records the validation messages logged in this process while alive, for
/// tests that drive a renderer themselves.
class ValidationWatch {
public:
    /// True once the layer's start-up line was logged.
    [[nodiscard]] bool LayerCameOn() const;
    /// Warning and error messages of the layer outside the suppression list, in order.
    [[nodiscard]] std::vector<std::string> Messages() const;
    /// Fails the current test unless the layer came on and reported nothing
    /// outside the suppression list.
    void ExpectClean() const;

private:
    LogCapture m_capture;
};

}  // namespace kavo::test
