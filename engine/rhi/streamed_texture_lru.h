#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace kavo::rhi {

/// The record of uploaded streamed textures: a byte size per texture id in
/// least-recently-used order, a running total and a byte budget (0: no
/// limit). Main thread only.
class StreamedTextureLru {
public:
    /// Records the texture as resident with this size (replacing its earlier
    /// record and making it the most recent), then, under a non-zero budget,
    /// evicts the least recently used others while the total exceeds it.
    /// Returns the evicted ids, oldest first.
    std::vector<std::uint32_t> Record(std::uint32_t textureId, std::uint64_t bytes);

    [[nodiscard]] std::uint64_t ResidentBytes() const { return m_residentBytes; }
    [[nodiscard]] std::size_t Count() const { return m_entries.size(); }

    std::uint64_t budgetBytes = 0;  // 0 = no limit

private:
    struct Entry {
        std::uint64_t bytes = 0;
        std::list<std::uint32_t>::iterator position;
    };
    std::list<std::uint32_t> m_order;  // front = most recently used
    std::unordered_map<std::uint32_t, Entry> m_entries;
    std::uint64_t m_residentBytes = 0;
};

}  // namespace kavo::rhi
