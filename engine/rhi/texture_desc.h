#pragma once

#include <cstdint>

#include "engine/rhi/format.h"
#include "engine/rhi/formats/texture_mip_data.h"

namespace kavo::rhi {

/// What Renderer::CreateGPUTexture makes a texture from: its size and format
/// and either RGBA8 texels of level 0 (optionally with a mip chain built on
/// the GPU) or prepared levels to copy as they are. Nothing is owned.
struct TextureDesc {
    std::uint32_t width = 0;  // texels
    std::uint32_t height = 0;
    Format format = Format::RGBA8Srgb;
    bool generateMips = false;             // build a mip chain from pixels
    const std::uint8_t* pixels = nullptr;  // tightly packed RGBA8, width * height * 4 bytes, or null
    const TextureMipData* mips = nullptr;  // prepared levels, level 0 first, or null
    std::uint32_t mipCount = 0;            // records in mips
};

}  // namespace kavo::rhi
