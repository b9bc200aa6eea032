#pragma once

#include <array>
#include <cstdint>

#include <glm/vec4.hpp>

namespace kavo::rhi {

/// The World's probe set as the last capture saw it: up to four (x, y, z,
/// influence radius) entries and their count. Entries past the count are zero.
struct ReflectionProbeSnapshot {
    std::array<glm::vec4, 4> entries{};
    std::uint32_t count = 0;
};

}  // namespace kavo::rhi
