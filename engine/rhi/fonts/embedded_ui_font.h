#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kavo::rhi {

/// The UI font compiled into the program (generated at build time from the
/// installed font file); empty when the build found no font to embed.
[[nodiscard]] std::span<const std::uint8_t> GetEmbeddedUIFont();
/// File name of the compiled-in font, for log lines.
[[nodiscard]] std::string_view GetEmbeddedUIFontName();

}  // namespace kavo::rhi
