#pragma once

// Helpers the game's tests share: where the game's files are, and counting
// log lines.

#include <cstddef>
#include <cstdlib>
#include <string>

#include "tests/common/log_capture.h"
#include "tests/common/text_order.h"

namespace orlith::test {

/// The repository root (the test runner sets KAVO_SOURCE_DIR), where the
/// game's data, models and sounds are.
inline std::string SourceRoot() {
    const char* root = std::getenv("KAVO_SOURCE_DIR");
    return root != nullptr ? root : ".";
}

using kavo::test::CountOf;

/// How many captured log messages contain the fragment.
inline std::size_t CountContaining(const kavo::test::LogCapture& log, const std::string& fragment) {
    std::size_t n = 0;
    for (const auto& line : log.Lines()) {
        n += line.message.find(fragment) != std::string::npos ? 1 : 0;
    }
    return n;
}

}  // namespace orlith::test
