#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavo::rhi {

/// Checks the parts of a single-font TrueType/OpenType file that the font
/// reader follows without bounds checks: the table directory, the tables it
/// needs (head, hhea, hmtx, maxp, cmap and glyf with loca, or CFF), the
/// horizontal metrics, the glyph location index and the character-map
/// subtables all lie inside the buffer. Outlines inside those bounds are
/// trusted. Returns an empty text when the data may be handed to the reader,
/// else the reason it may not.
[[nodiscard]] std::string CheckFontData(const std::uint8_t* data, std::size_t size);

}  // namespace kavo::rhi
