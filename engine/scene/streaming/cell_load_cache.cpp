/*
 * Keeps byte blobs in a map, beside a list of keys in order of use and a second map giving each
 * key's place in that list, so moving a key to the front needs no search. Put and Erase change all
 * three together and keep the byte total equal to the sum of the entry sizes. Lookup and Find
 * leave the order alone, so a caller that wants a hit to count as use calls Touch.
 */
#include "engine/scene/streaming/cell_load_cache.h"

#include <utility>

namespace kavo::scene {

bool CellLoadCache::Put(const std::string& key, std::vector<std::uint8_t> bytes) {
    const auto found = m_entries.find(key);
    if (found != m_entries.end()) {
        CachedCellLoad& entry = found->second;
        // The old size leaves the total before the bytes are replaced: at a total of 100, swapping
        // 30 bytes for 50 gives 70, then 120.
        m_totalBytes -= entry.size;
        entry.bytes = std::move(bytes);
        entry.size = entry.bytes.size();
        entry.stamp = ++m_stampCounter;
        m_totalBytes += entry.size;
        Touch(key);
    } else {
        CachedCellLoad entry;
        entry.bytes = std::move(bytes);
        entry.size = entry.bytes.size();
        entry.stamp = ++m_stampCounter;
        m_totalBytes += entry.size;
        m_entries.emplace(key, std::move(entry));
        m_recency.push_front(key);
        m_positions[key] = m_recency.begin();
    }
    Trim();
    return true;
}

void CellLoadCache::Touch(const std::string& key) {
    const auto position = m_positions.find(key);
    if (position == m_positions.end()) {
        return;
    }
    // Moving the node keeps every other recorded position valid.
    m_recency.splice(m_recency.begin(), m_recency, position->second);
    position->second = m_recency.begin();
}

void CellLoadCache::Erase(const std::string& key) {
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        return;
    }
    m_totalBytes -= found->second.size;
    m_entries.erase(found);
    const auto position = m_positions.find(key);
    if (position != m_positions.end()) {
        m_recency.erase(position->second);
        m_positions.erase(position);
    }
}

void CellLoadCache::Trim() {
    if (budgetBytes == 0) {
        return;
    }
    // With a budget of 100, a 60-byte entry followed by a 50-byte one makes 110, so the 60 goes; a
    // lone 150 stays.
    while (m_totalBytes > budgetBytes && m_recency.size() > 1) {
        const std::string oldest = m_recency.back();
        Erase(oldest);
    }
}

const CachedCellLoad* CellLoadCache::Lookup(const std::string& key) {
    const CachedCellLoad* entry = Find(key);
    ++(entry != nullptr ? m_hits : m_misses);
    return entry;
}

const CachedCellLoad* CellLoadCache::Find(const std::string& key) const {
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

}  // namespace kavo::scene
