// libFuzzer target: a cooked DDS texture from outside (a mod, a download)
// is parsed; every level it returns must lie inside the input.
// Any crash, sanitizer report, hang or huge allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/rhi/formats/dds_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const bool srgb : {false, true}) {
        const kavo::rhi::ParsedTexture texture = kavo::rhi::ParseDDS(data, size, srgb);
        if (texture.ok != !texture.levels.empty()) {
            std::abort();
        }
        for (const kavo::rhi::TextureMipData& level : texture.levels) {
            if (level.data < data || level.size > size || level.data + level.size > data + size) {
                std::abort();
            }
        }
    }
    return 0;
}
