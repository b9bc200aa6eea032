#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kavo::core {

class World;

/// One ECS system. The World runs every system once per fixed step, sorted by
/// phase, then by order (both ascending); the name only identifies it.
struct SystemDescriptor {
    std::string name;
    std::uint8_t phase = 1;
    std::int32_t order = 0;
    std::function<void(World&, double)> tick;  // dt: the fixed step in seconds
};

}  // namespace kavo::core
