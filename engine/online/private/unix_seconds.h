#pragma once

#include <chrono>
#include <cstdint>

namespace kavo::online {

/// The system clock in whole seconds since 1970, the fraction dropped: the
/// time stamp every local online record carries.
[[nodiscard]] inline std::int64_t UnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace kavo::online
