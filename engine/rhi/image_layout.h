#pragma once

#include <cstdint>

namespace kavo::rhi {

/// Image layouts used by barriers; 0 means "undefined" (contents may be dropped).
enum class ImageLayout : std::uint32_t {
    Undefined = 0,
    ColorAttachment = 1,
    DepthStencilAttachment = 2,
    ShaderReadOnly = 3,
    TransferSrc = 4,
    TransferDst = 5,
    PresentSrc = 6,
    General = 7,
};

}  // namespace kavo::rhi
