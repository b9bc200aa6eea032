// libFuzzer target: a cooked KTX2 texture from outside (a mod, a download)
// is parsed; every level it returns must lie inside the input.
// Any crash, sanitizer report, hang or huge allocation is a finding.

#include <cstddef>
#include <cstdint>

#include "engine/rhi/formats/ktx2_reader.h"
#include "tests/fuzz/parsed_texture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kavo::fuzz::CheckParsedTexture(data, size, [](const std::uint8_t* bytes, std::size_t length, bool srgb) {
        return kavo::rhi::ParseKTX2(bytes, length, srgb);
    });
    return 0;
}
