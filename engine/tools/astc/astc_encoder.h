#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/tools/mip_chain.h"

struct astcenc_context;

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

/// One configured encoder. Making it builds the encoder's tables for the
/// block size, which takes tens of milliseconds on one thread, so a caller
/// may make it on another thread while it prepares the pixels. One encoder
/// encodes one set of levels at a time.
class AstcEncoder {
public:
    explicit AstcEncoder(const AstcEncodeSettings& settings);
    ~AstcEncoder();
    AstcEncoder(const AstcEncoder&) = delete;
    AstcEncoder& operator=(const AstcEncoder&) = delete;

    /// Empty when the encoder is ready; otherwise the encoder's error text.
    [[nodiscard]] const std::string& SetupError() const { return m_error; }

    /// Encodes levels[i] into outputs[i], which holds exactly that level's
    /// blocks (AstcLevelBytes). The threads go through the levels together,
    /// every thread working on each level in turn; all have finished when it
    /// returns. False with the encoder's error text when a level fails.
    [[nodiscard]] bool Encode(std::span<const MipLevel> levels, std::span<const std::span<std::uint8_t>> outputs,
                              std::string& error);

private:
    AstcEncodeSettings m_settings;
    astcenc_context* m_context = nullptr;
    std::string m_error;
};

/// The encoded levels, or the encoder's error text when one failed.
struct AstcEncodeResult {
    bool ok = false;
    std::string error;
    std::vector<std::vector<std::uint8_t>> levels;  // one block stream per input level
};

/// Encodes every level into a block stream of its own with a new encoder.
[[nodiscard]] AstcEncodeResult EncodeAstcLevels(const std::vector<MipLevel>& levels,
                                                const AstcEncodeSettings& settings);

}  // namespace kavo::tools
