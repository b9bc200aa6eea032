/*
 * Walks a font buffer from the outside in and returns the first problem as text, or an empty
 * string. CheckFontData proves the table directory and every table's range first; only then does
 * FontBytes look tables up, since its reads have no bounds checks of their own. Metrics, glyph
 * locations and finally the character map are then measured against the tables that hold them.
 * Moving a check after the read it guards would allow reads past the buffer.
 */
#include "engine/rhi/private/text_ui/font_data_check.h"

#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace kavo::rhi {
namespace {

// Font files are big-endian.
std::uint32_t ReadU16(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 8) | p[1];
}
std::uint32_t ReadU32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Table {
    std::size_t offset = 0;
    std::size_t length = 0;
};

class FontBytes {
public:
    FontBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // Needs a directory already known to fit. Records of 16 bytes follow a 12-byte header, with
    // the offset at byte 8 and the length at byte 12. If a tag occurs twice, the first record
    // wins.
    [[nodiscard]] std::optional<Table> Find(std::string_view tag) const {
        const std::uint32_t count = ReadU16(m_data + 4);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* record = m_data + 12 + 16 * std::size_t{i};
            if (std::string_view(reinterpret_cast<const char*>(record), 4) == tag) {
                return Table{ReadU32(record + 8), ReadU32(record + 12)};
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] const std::uint8_t* At(std::size_t offset) const { return m_data + offset; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

std::string CheckCmap(const FontBytes& font, const Table& cmap) {
    if (cmap.length < 4) {
        return "cmap table too short";
    }
    const std::uint32_t subtables = ReadU16(font.At(cmap.offset + 2));
    // A 4-byte header and 8 bytes per record: three subtables need 28 bytes.
    if (4 + 8 * std::size_t{subtables} > cmap.length) {
        return "cmap records past the table";
    }
    for (std::uint32_t i = 0; i < subtables; ++i) {
        const std::size_t at = ReadU32(font.At(cmap.offset + 4 + 8 * std::size_t{i} + 4));
        // Testing the offset first keeps the unsigned subtraction from wrapping. Eight bytes cover
        // the format and either width of length field.
        if (at > cmap.length || cmap.length - at < 8) {
            return "cmap subtable past the table";
        }
        const std::uint8_t* sub = font.At(cmap.offset + at);
        const std::uint32_t format = ReadU16(sub);
        std::size_t length = 0;
        if (format == 12 || format == 13) {
            // Formats 12 and 13 keep their group count at byte 12, so 16 bytes must be present
            // before it is read.
            if (cmap.length - at < 16) {
                return "cmap subtable past the table";
            }
            length = ReadU32(sub + 4);
            // The groups the reader walks must lie inside the subtable.
            if (16 + 12 * std::size_t{ReadU32(sub + 12)} > length) {
                return "cmap groups past the subtable";
            }
        } else {
            length = ReadU16(sub + 2);
            if (format == 4 && length >= 14 && 16 + 4 * std::size_t{ReadU16(sub + 6) / 2} > length) {
                return "cmap segments past the subtable";
            }
        }
        if (length > cmap.length - at) {
            return "cmap subtable past the table";
        }
    }
    return {};
}

}  // namespace

std::string CheckFontData(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 12) {
        return fmt::format("{} bytes is too short for a font", size);
    }
    const std::uint32_t version = ReadU32(data);
    // Font collections start with another tag and are refused here.
    if (version != 0x00010000u && version != 0x4F54544Fu /* OTTO */ && version != 0x74727565u /* true */) {
        return "not a single TrueType or OpenType font";
    }
    const std::uint32_t tableCount = ReadU16(data + 4);
    if (12 + 16 * std::size_t{tableCount} > size) {
        return "table directory past the end";
    }
    for (std::uint32_t i = 0; i < tableCount; ++i) {
        const std::uint8_t* record = data + 12 + 16 * std::size_t{i};
        const std::size_t offset = ReadU32(record + 8);
        const std::size_t length = ReadU32(record + 12);
        // Written as a subtraction because offset + length could wrap where size_t is 32 bits.
        if (offset > size || length > size - offset) {
            return fmt::format("table {} past the end", std::string_view(reinterpret_cast<const char*>(record), 4));
        }
    }
    const FontBytes font(data, size);
    const auto head = font.Find("head");
    const auto hhea = font.Find("hhea");
    const auto hmtx = font.Find("hmtx");
    const auto maxp = font.Find("maxp");
    const auto cmap = font.Find("cmap");
    if (!head || !hhea || !hmtx || !maxp || !cmap) {
        return "a required table is missing";
    }
    // These minimums cover the fields read below: byte 50 of head, byte 34 of hhea and byte 4 of
    // maxp.
    if (head->length < 54 || hhea->length < 36 || maxp->length < 6) {
        return "a header table is too short";
    }
    const std::size_t glyphCount = ReadU16(font.At(maxp->offset + 4));
    const std::size_t longMetrics = ReadU16(font.At(hhea->offset + 34));
    // Glyphs with a full metric take 4 bytes and the remaining ones 2: 100 glyphs with 98 full
    // metrics need 392 + 4 = 396 bytes.
    std::size_t metricsBytes = 4 * longMetrics;
    if (glyphCount > longMetrics) {
        metricsBytes += 2 * (glyphCount - longMetrics);
    }
    if (metricsBytes > hmtx->length) {
        return "horizontal metrics past their table";
    }
    const auto glyf = font.Find("glyf");
    const auto loca = font.Find("loca");
    if (glyf && loca) {
        const bool longOffsets = ReadU16(font.At(head->offset + 50)) != 0;
        const std::size_t entrySize = longOffsets ? 4 : 2;
        // There is one more entry than glyphs, as the last marks the end of the final glyph: 3
        // glyphs with short offsets need 4 * 2 = 8 bytes.
        if ((glyphCount + 1) * entrySize > loca->length) {
            return "glyph locations past their table";
        }
        std::size_t previous = 0;
        for (std::size_t g = 0; g <= glyphCount; ++g) {
            const std::uint8_t* entry = font.At(loca->offset + g * entrySize);
            // Short entries store half the byte offset, so 50 means byte 100.
            const std::size_t at = longOffsets ? ReadU32(entry) : 2 * std::size_t{ReadU16(entry)};
            // Offsets may repeat, which marks an empty glyph, but never go back; otherwise a
            // glyph's size would come out negative.
            if (at > glyf->length || at < previous) {
                return "glyph location outside the glyph table";
            }
            // A glyph that has data holds at least its 10-byte header.
            if (g > 0 && at != previous && at - previous < 10) {
                return "glyph shorter than its header";
            }
            previous = at;
        }
    } else if (!font.Find("CFF ")) {
        return "no glyph outlines";
    }
    return CheckCmap(font, *cmap);
}

}  // namespace kavo::rhi
