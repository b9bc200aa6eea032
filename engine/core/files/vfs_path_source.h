#pragma once

#include <cstdint>

namespace kavo::core {

/// Where a path asked of the file system came from.
enum class VfsPathSource : std::uint8_t {
    /// From content (a scene, a script, a data file, a pak): an absolute path
    /// or one that climbs above the root with ".." is refused.
    Content,
    /// Given by the user on the command line (--project, --scene): opened as
    /// given.
    User,
};

}  // namespace kavo::core
