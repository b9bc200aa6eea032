#pragma once
// Tests that need something of the machine (an X display, Xvfb, a Vulkan
// device with a feature) may skip when a developer runs them by hand on a
// machine without it; in CI (CI=true) the same lack is a failure, so the
// suite can never go green without having run them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kavo::test {

/// True when the environment says the suite runs in CI (CI=true).
[[nodiscard]] inline bool IsCiRun() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace kavo::test

/// Skips the current test with the reason, or fails it when CI=true.
#define KAVO_SKIP_UNLESS_CI(reason)                           \
    do {                                                      \
        if (::kavo::test::IsCiRun()) {                        \
            FAIL() << (reason) << " (required when CI=true)"; \
        } else {                                              \
            GTEST_SKIP() << (reason);                         \
        }                                                     \
    } while (false)
