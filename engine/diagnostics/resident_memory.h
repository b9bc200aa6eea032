#pragma once

#include <cstdint>

namespace kavo::diagnostics {

/// The process's resident memory in bytes (from /proc/self/statm); 0 when it
/// cannot be read.
[[nodiscard]] std::uint64_t ReadResidentBytes();

}  // namespace kavo::diagnostics
