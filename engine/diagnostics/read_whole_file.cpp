/*
 * Reads a file through the platform layer's bounded read and turns every failure into an empty
 * string.
 */
#include "engine/diagnostics/read_whole_file.h"

#include "engine/core/platform/platform_file.h"

namespace kavo::diagnostics {

std::string ReadWholeFile(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    pal::BoundedRead read = pal::ReadFileBounded(path, kMaxWholeFileBytes, true);
    if (!read.Ok()) {
        return {};
    }
    return std::move(read.bytes);
}

}  // namespace kavo::diagnostics
