#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tools/mip_chain.h"

namespace kavo::tools {

/// How ASTC levels are encoded: the block size, the LDR profile at medium
/// quality (60), perceptual error weighting for colour images (off for normal
/// maps), no swizzle.
struct AstcEncodeSettings {
    std::uint32_t blockX = 6;
    std::uint32_t blockY = 6;
    bool perceptual = true;
    std::uint32_t threads = 1;  // threads that encode each level together
};

/// The encoded levels, or the encoder's error text when one failed.
struct AstcEncodeResult {
    bool ok = false;
    std::string error;
    std::vector<std::vector<std::uint8_t>> levels;  // one block stream per input level
};

/// Encodes every level with the given number of threads working on each
/// level; all threads have finished when it returns.
[[nodiscard]] AstcEncodeResult EncodeAstcLevels(const std::vector<MipLevel>& levels,
                                                const AstcEncodeSettings& settings);

/// The number of hardware threads, at least 1.
[[nodiscard]] std::uint32_t HardwareThreadCount();

}  // namespace kavo::tools
