#pragma once

namespace kavo::pal {

/// Seconds from the monotonic high-resolution clock, for measuring intervals.
[[nodiscard]] double GetTimeSeconds();

}  // namespace kavo::pal
