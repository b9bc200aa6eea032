#pragma once

#include <string_view>

namespace kavo::pal {

/// Names the calling thread (shown by debuggers and profilers). Empty names are
/// ignored; the kernel keeps at most 15 bytes.
void SetCurrentThreadName(std::string_view name);

}  // namespace kavo::pal
