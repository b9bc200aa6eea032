#include "engine/rhi/private/virtual_texture/rvt_feedback_decode.h"

#include <algorithm>
#include <array>

namespace kavo::rhi {
namespace {

/// The seen pages of one decode: an open-addressed table of the words' low 24
/// bits, twice the page cap so probes stay short. Zero marks an empty cell,
/// so keys are stored plus one.
class SeenPages {
public:
    /// True when the key was not seen before (it is then remembered).
    bool Insert(std::uint32_t key) {
        const std::uint32_t stored = key + 1;
        std::uint32_t cell = (key * 2654435761u) >> (32 - kBits);
        while (m_cells[cell] != 0) {
            if (m_cells[cell] == stored) {
                return false;
            }
            cell = (cell + 1) & (kCells - 1);
        }
        m_cells[cell] = stored;
        return true;
    }

private:
    static constexpr std::uint32_t kBits = 11;
    static constexpr std::uint32_t kCells = 1u << kBits;
    static_assert(kCells >= 2 * kMaxRVTFeedbackPages);
    std::array<std::uint32_t, kCells> m_cells{};
};

}  // namespace

std::vector<VTPageId> DecodeRVTFeedback(const std::uint32_t* words, std::uint32_t count) {
    std::vector<VTPageId> pages;
    if (words == nullptr || count == 0) {
        return pages;
    }
    pages.reserve(std::min(count, kMaxRVTFeedbackPages));
    SeenPages seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t word = words[i];
        if (word <= 0xFFFFFFu) {
            continue;
        }
        if (!seen.Insert(word & 0xFFFFFFu)) {
            continue;
        }
        VTPageId page;
        page.x = static_cast<std::uint16_t>(word & 0xFFu);
        page.y = static_cast<std::uint16_t>((word >> 8) & 0xFFu);
        page.texture = (word >> 16) & 0xFu;
        page.mip = static_cast<std::uint8_t>((word >> 20) & 0xFu);
        pages.push_back(page);
        if (pages.size() == kMaxRVTFeedbackPages) {
            break;
        }
    }
    return pages;
}

}  // namespace kavo::rhi
