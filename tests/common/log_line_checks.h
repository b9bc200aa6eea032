#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "tests/common/log_capture.h"

namespace kavo::test {

/// What the code under test logged in `category` while `log` listened:
/// nothing when `message` is empty, else that one line at `level`. Readers
/// of untrusted files say why they refuse one in a single line, or stay
/// silent where the bytes are simply not theirs.
inline void ExpectLineOrNone(const LogCapture& log, const std::string& category, const std::string& message,
                             core::LogLevel level) {
    const std::vector<LogCapture::Line> lines = log.LinesIn(category);
    if (message.empty()) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, message);
    EXPECT_EQ(lines[0].level, level);
}

}  // namespace kavo::test
