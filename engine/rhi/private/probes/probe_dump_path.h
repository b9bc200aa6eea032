#pragma once

#include <string>

namespace kavo::rhi {

/// Whether a probe face dump may write to `path`: a non-empty relative path
/// without ".." components that, with every link in its existing folders
/// followed, still lies below the working directory. Console lines reach the
/// dump from project start-up commands, paks and scripts, so nothing else
/// is written.
[[nodiscard]] bool IsProbeDumpPathAllowed(const std::string& path);

}  // namespace kavo::rhi
