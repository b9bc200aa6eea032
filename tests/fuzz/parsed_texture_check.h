#pragma once
// The check the cooked-texture fuzz targets share: the input is parsed as
// linear and as sRGB data, and a parse must say ok exactly when it returned
// levels, each of which lies inside the input. Anything else aborts, which
// the fuzzer reports as a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/rhi/formats/parsed_texture.h"
#include "engine/rhi/formats/texture_mip_data.h"

namespace kavo::fuzz {

/// Runs `parse(data, size, srgb)` for both values of srgb and aborts on a
/// result that breaks the rule above.
template <typename Parse>
void CheckParsedTexture(const std::uint8_t* data, std::size_t size, Parse&& parse) {
    for (const bool srgb : {false, true}) {
        const kavo::rhi::ParsedTexture texture = parse(data, size, srgb);
        if (texture.ok != !texture.levels.empty()) {
            std::abort();
        }
        for (const kavo::rhi::TextureMipData& level : texture.levels) {
            if (level.data < data || level.size > size || level.data + level.size > data + size) {
                std::abort();
            }
        }
    }
}

}  // namespace kavo::fuzz
