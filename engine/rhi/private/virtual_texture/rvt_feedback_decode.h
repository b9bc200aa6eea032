#pragma once

#include <cstdint>
#include <vector>

#include "engine/rhi/private/virtual_texture/vt_page_id.h"

namespace kavo::rhi {

/// Most distinct pages one feedback pass yields.
inline constexpr std::uint32_t kMaxRVTFeedbackPages = 1024;

/// The feedback word the terrain writes for a page it missed: x in bits 0-7,
/// y in 8-15, texture in 16-19, mip in 20-23, all ones in 24-31 (valid).
[[nodiscard]] constexpr std::uint32_t EncodeRVTFeedbackWord(std::uint32_t x, std::uint32_t y, std::uint32_t texture,
                                                           std::uint32_t mip) {
    return (x & 0xFFu) | ((y & 0xFFu) << 8) | ((texture & 0xFu) << 16) | ((mip & 0xFu) << 20) | 0xFF000000u;
}

/// The distinct pages of the valid words (those above 0xFFFFFF), in the order
/// of their first word, at most kMaxRVTFeedbackPages; empty for null words or
/// a zero count.
[[nodiscard]] std::vector<VTPageId> DecodeRVTFeedback(const std::uint32_t* words, std::uint32_t count);

}  // namespace kavo::rhi
