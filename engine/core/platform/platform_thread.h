#pragma once

#include <string_view>

namespace kavo::pal {

/// Names the calling thread from UTF-8 text (shown by debuggers, profilers and
/// /proc/<pid>/task/<tid>/comm). Empty or invalid UTF-8 names are ignored; the
/// kernel keeps at most 15 bytes, so longer names are cut at a character
/// boundary.
void SetCurrentThreadName(std::string_view name);

}  // namespace kavo::pal
