/*
 * Keeps the order list, the entry map and the byte total in step while a texture is recorded, then
 * trims the list from its old end. Only records change here; the caller learns from the returned
 * ids what was evicted.
 */
#include "engine/rhi/streamed_texture_lru.h"

namespace kavo::rhi {

std::vector<std::uint32_t> StreamedTextureLru::Record(std::uint32_t textureId, std::uint64_t bytes) {
    const auto found = m_entries.find(textureId);
    if (found != m_entries.end()) {
        m_residentBytes -= found->second.bytes;
        found->second.bytes = bytes;
        // Splicing moves the node without invalidating iterators, so the stored position stays
        // correct.
        m_order.splice(m_order.begin(), m_order, found->second.position);
    } else {
        m_order.push_front(textureId);
        m_entries.emplace(textureId, Entry{bytes, m_order.begin()});
    }
    m_residentBytes += bytes;

    std::vector<std::uint32_t> evicted;
    if (budgetBytes == 0) {
        return evicted;
    }
    // The texture just recorded is never its own victim.
    while (m_residentBytes > budgetBytes && m_order.size() > 1) {
        const std::uint32_t oldest = m_order.back();
        m_order.pop_back();
        m_residentBytes -= m_entries[oldest].bytes;
        m_entries.erase(oldest);
        evicted.push_back(oldest);
    }
    return evicted;
}

}  // namespace kavo::rhi
