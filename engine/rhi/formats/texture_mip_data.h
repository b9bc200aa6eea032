#pragma once

#include <cstdint>

namespace kavo::rhi {

/// One prepared mip level of a texture, ready to be copied into an image
/// as is. The bytes are not owned: they point into the caller's file buffer
/// and stay valid only while that buffer lives.
struct TextureMipData {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;  // bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace kavo::rhi
