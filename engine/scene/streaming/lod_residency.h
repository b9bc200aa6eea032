#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kavo::scene {

/// A (mesh id, LOD) pair the residency books know about.
struct ResidencyEntry {
    std::int32_t id = 0;
    std::int32_t lod = 0;
    std::uint64_t bytes = 0;
    std::uint8_t state = 0;   // 1 requested, 2 resident
    std::uint64_t stamp = 0;  // promotion stamp; 0 until promoted
};

/// A request waiting for promotion.
struct ResidencyRequest {
    std::int32_t id = 0;
    std::int32_t lod = 0;
    std::uint64_t bytes = 0;
    float priority = 0.0f;
};

/// Bookkeeping of the mesh levels of detail that ought to be resident:
/// requests keyed by (id, LOD), promoted a few per tick by descending
/// priority, and evicted oldest promotion first when a byte budget would be
/// exceeded. Accounting only: nothing is loaded or freed here. Main thread.
class LodResidency {
public:
    static constexpr std::uint8_t kRequested = 1;
    static constexpr std::uint8_t kResident = 2;

    /// The table key: id << 32 | lod as u32.
    [[nodiscard]] static std::int64_t MakeKey(std::int32_t id, std::int32_t lod);

    /// Books a request unless the key is already requested or resident; the
    /// pending list stays sorted by descending priority, ties in arrival order.
    void Request(std::int32_t id, std::int32_t lod, std::uint64_t bytes, float priority);
    /// Evicts resident entries, oldest promotion first and never (keepId,
    /// keepLod), until `bytes` more fit the budget or nothing is left to evict.
    void EvictToFit(std::uint64_t bytes, std::int32_t keepId, std::int32_t keepLod);
    /// Takes up to n pending requests from the front and makes the still
    /// requested ones resident; returns how many were taken.
    std::uint32_t Promote(std::uint32_t n);
    /// Back to the constructed state (defaults, empty books).
    void Reset() { *this = LodResidency{}; }

    float near = 10.0f;                      // distance at or below which LOD 0 is chosen
    float far = 400.0f;                      // distance at or above which LOD 3 is chosen
    std::uint64_t budgetBytes = 0x10000000;  // 256 MiB; 0 means no limit

    [[nodiscard]] const std::unordered_map<std::int64_t, ResidencyEntry>& Entries() const { return m_entries; }
    [[nodiscard]] const std::vector<ResidencyRequest>& Pending() const { return m_pending; }
    [[nodiscard]] std::uint64_t ResidentBytes() const { return m_residentBytes; }
    [[nodiscard]] std::uint64_t UseCounter() const { return m_useCounter; }

private:
    std::unordered_map<std::int64_t, ResidencyEntry> m_entries;
    std::vector<ResidencyRequest> m_pending;  // highest priority first
    std::uint64_t m_residentBytes = 0;
    std::uint64_t m_useCounter = 1;  // stamp of the next promotion
};

}  // namespace kavo::scene
