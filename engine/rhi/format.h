#pragma once

#include <cstdint>

namespace kavo::rhi {

/// Pixel formats the renderer speaks; 0 means "none". The values are stable:
/// descriptions, files and console commands store them as numbers.
enum class Format : std::uint32_t {
    Undefined = 0,
    RGBA8Unorm = 1,
    RGBA8Srgb = 2,
    BGRA8Unorm = 3,
    BGRA8Srgb = 4,
    R32Float = 5,
    RG32Float = 6,
    RGB32Float = 7,
    RG16Float = 8,
    RGBA16Float = 9,
    RGBA32Float = 10,
    R32Uint = 11,
    RGBA32Uint = 12,
    D32Float = 13,
    D24UnormS8Uint = 14,
    BC7Unorm = 15,
    BC7Srgb = 16,
    ASTC4x4Unorm = 17,
    ASTC4x4Srgb = 18,
    ASTC6x6Unorm = 19,
    ASTC6x6Srgb = 20,
    ASTC8x8Unorm = 21,
    ASTC8x8Srgb = 22,
    ETC2RGBA8Unorm = 23,
    ETC2RGBA8Srgb = 24,
};

}  // namespace kavo::rhi
