// Fuzz target: a streamable texture (".kavotex", KTEX) from outside is
// checked in memory and from a file, and every mip its table names loaded.
// A mip that loads must have exactly the size its record gives.
// Any crash, sanitizer report, hang or huge allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/files/streamable_texture.h"
#include "tests/fuzz/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kavo::rhi::StreamableTexture texture;
    std::uint32_t mipCount = 0;
    std::uint32_t payloadSize = 0;
    if (kavo::rhi::ParseStreamableHeader(data, size, texture, mipCount, payloadSize)) {
        std::vector<kavo::rhi::StreamableMip> mips;
        (void)kavo::rhi::ValidateStreamableMipTable(data, size, texture.format, mipCount, payloadSize, mips);
    }

    const std::string& path = kavo::fuzz::ScratchPath(".kavotex");
    if (!kavo::fuzz::WriteScratch(path, data, size)) {
        return 0;
    }
    kavo::rhi::StreamableTexture opened;
    std::ifstream stream;
    if (!kavo::rhi::OpenStreamableTexture(path, opened, mipCount, payloadSize, stream)) {
        return 0;
    }
    stream.close();
    // One past the table as well: an index beyond it must fail cleanly.
    for (std::uint32_t mip = 0; mip <= mipCount && mip < 16; ++mip) {
        const kavo::rhi::StreamedMip loaded = kavo::rhi::LoadStreamableMip(path, 7, mip);
        if (loaded.success && (mip >= opened.mips.size() || loaded.texels.size() != opened.mips[mip].size)) {
            std::abort();
        }
    }
    return 0;
}
