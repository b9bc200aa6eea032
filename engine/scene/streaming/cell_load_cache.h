#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavo::scene {

/// One cached processing output.
struct CachedCellLoad {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;  // bytes.size() when stored
    std::uint64_t stamp = 0;
};

/// Processing outputs by content key with least-recently-used eviction under
/// a byte budget (0: no limit). The most recently used entry is never
/// evicted, even when it alone exceeds the budget. Main thread only.
class CellLoadCache {
public:
    /// Stores (or replaces) the key's bytes as the most recent entry, then
    /// trims; always true.
    bool Put(const std::string& key, std::vector<std::uint8_t> bytes);
    /// Makes a cached key the most recent; nothing for an unknown key.
    void Touch(const std::string& key);
    /// Removes the key's entry; nothing for an unknown key.
    void Erase(const std::string& key);
    /// Evicts least-recently-used entries while over budget, keeping at least one.
    void Trim();
    /// The key's entry, or null; counts a hit or a miss.
    [[nodiscard]] const CachedCellLoad* Lookup(const std::string& key);
    /// The key's entry, or null; counts nothing.
    [[nodiscard]] const CachedCellLoad* Find(const std::string& key) const;

    /// Keys from most to least recently used.
    [[nodiscard]] const std::list<std::string>& Recency() const { return m_recency; }
    [[nodiscard]] std::uint64_t TotalBytes() const { return m_totalBytes; }
    [[nodiscard]] std::uint64_t Hits() const { return m_hits; }
    [[nodiscard]] std::uint64_t Misses() const { return m_misses; }

    std::uint64_t budgetBytes = 0;  // 0 = no limit

private:
    std::list<std::string> m_recency;  // front = most recently used
    std::unordered_map<std::string, std::list<std::string>::iterator> m_positions;
    std::unordered_map<std::string, CachedCellLoad> m_entries;
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_stampCounter = 0;
    std::uint64_t m_hits = 0;
    std::uint64_t m_misses = 0;
};

}  // namespace kavo::scene
