#pragma once

#include "tests/common/image_compare.h"

namespace kavo::test {

/// The whole screen of the test's X display (DISPLAY) as it shows now, for
/// checking what a running engine's window draws while it runs. Empty when
/// the display cannot be opened or read.
[[nodiscard]] RgbaImage GrabXScreen();

}  // namespace kavo::test
