#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavo::tools {

/// Texture formats the production cookers write (bit mask).
enum CookTextureFormat : std::uint32_t {
    kCookBC7 = 1,
    kCookASTC = 2,
    kCookETC2 = 4,
};

/// Process-wide cook choices, filled from --cook-textures and --cook-mobile-tier.
struct CookSettings {
    std::uint32_t textureFormats = kCookBC7 | kCookASTC;  // low three bits used
    std::uint8_t cookTier = 1;                            // 0 low, 1 medium, 2 high
    /// The source tree being cooked, set by the commandlet before its walk:
    /// the files a model names must lie inside it. Empty: each model's own folder.
    std::string sourceRoot;
};

/// The process-wide settings.
CookSettings& GetCookSettings();

/// Parses a comma list of bc7/astc/etc2/all/none/default (white space removed,
/// case ignored, empty items skipped) into a mask; false on any other item,
/// leaving the mask untouched.
[[nodiscard]] bool ParseCookTextureFormats(std::string_view text, std::uint32_t& mask);

}  // namespace kavo::tools
