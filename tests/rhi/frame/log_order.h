#pragma once

// Checking that the renderer's start-up and frame logs name their steps in
// the order they happen.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/log_capture.h"

namespace kavo::test {

/// Every prefix begins some line of the log, each after the line the one
/// before it began; the first missing or misplaced one is named.
inline void ExpectInOrder(const LogCapture& log, const std::vector<std::string>& prefixes) {
    std::size_t next = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        if (next < prefixes.size() && line.message.rfind(prefixes[next], 0) == 0) {
            ++next;
        }
    }
    EXPECT_EQ(next, prefixes.size()) << "missing or out of order: " << (next < prefixes.size() ? prefixes[next] : "");
}

}  // namespace kavo::test
