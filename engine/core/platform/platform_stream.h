#pragma once

#include <fstream>
#include <string_view>

#include "engine/core/platform/platform_file.h"

namespace kavo::pal {

/// Opens a file from outside as a binary input stream, for readers that seek
/// through it instead of reading it whole. The file is first opened without
/// blocking and checked to be a regular file (as ReadFileBounded does, with
/// `noFollow` refusing a final link); the stream then opens that same file,
/// so a pipe never stalls the caller and nothing swapped in meanwhile is
/// read. Ok leaves the stream open at the start; otherwise it stays closed.
[[nodiscard]] ReadStatus OpenInputStream(std::string_view path, std::ifstream& stream, bool noFollow = false);

}  // namespace kavo::pal
