#pragma once

#include <cstdint>

namespace kavo::rhi {

/// The identity of one virtual page: which virtual texture, which mip level
/// and which page of that level.
struct VTPageId {
    std::uint32_t texture = 0;  // only the low 24 bits take part in the key
    std::uint8_t mip = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
};

/// The page's 64-bit key: texture << 40 | mip << 32 | y << 16 | x. Two ids
/// name the same page when their keys are equal.
[[nodiscard]] constexpr std::uint64_t MakeVTPageKey(const VTPageId& page) {
    return (static_cast<std::uint64_t>(page.texture & 0xFFFFFFu) << 40) | (static_cast<std::uint64_t>(page.mip) << 32) |
           (static_cast<std::uint64_t>(page.y) << 16) | static_cast<std::uint64_t>(page.x);
}

}  // namespace kavo::rhi
