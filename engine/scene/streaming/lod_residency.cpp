/*
 * Keeps two books in step: a table of entries and a priority-ordered waiting list that feeds it.
 * Request adds to both, Promote drains the list front first, and before each promotion EvictToFit
 * makes room by dropping resident entries. The running byte total grows on promotion and shrinks
 * on eviction, so waiting requests take up no budget.
 */
#include "engine/scene/streaming/lod_residency.h"

#include <algorithm>

namespace kavo::scene {

// The cast of lod to 32 unsigned bits keeps a negative one from overwriting the id half; id 1, lod
// 2 gives 0x100000002.
std::int64_t LodResidency::MakeKey(std::int32_t id, std::int32_t lod) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::int64_t>(id)) << 32) |
                                     static_cast<std::uint32_t>(lod));
}

void LodResidency::Request(std::int32_t id, std::int32_t lod, std::uint64_t bytes, float priority) {
    const std::int64_t key = MakeKey(id, lod);
    const auto found = m_entries.find(key);
    if (found != m_entries.end() && (found->second.state == kRequested || found->second.state == kResident)) {
        return;  // neither bytes nor priority of a known key change
    }
    m_entries[key] = ResidencyEntry{id, lod, bytes, kRequested, 0};
    m_pending.push_back(ResidencyRequest{id, lod, bytes, priority});
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const ResidencyRequest& a, const ResidencyRequest& b) { return a.priority > b.priority; });
}

void LodResidency::EvictToFit(std::uint64_t bytes, std::int32_t keepId, std::int32_t keepLod) {
    if (budgetBytes == 0) {
        return;
    }
    const std::int64_t keepKey = MakeKey(keepId, keepLod);
    // Compared as a difference so that a huge request cannot wrap the sum.
    while (m_residentBytes > budgetBytes || bytes > budgetBytes - m_residentBytes) {
        // Each pass drops one entry. With a budget of 100, 90 resident in entries of 30 and 20
        // wanted, 20 > 10 evicts the oldest; then 20 <= 40 ends the loop.
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.state == kResident && it->first != keepKey &&
                (oldest == m_entries.end() || it->second.stamp < oldest->second.stamp)) {
                oldest = it;
            }
        }
        if (oldest == m_entries.end()) {
            return;
        }
        m_residentBytes -= std::min(m_residentBytes, oldest->second.bytes);
        m_entries.erase(oldest);
    }
}

std::uint32_t LodResidency::Promote(std::uint32_t n) {
    std::uint32_t taken = 0;
    while (taken < n && !m_pending.empty()) {
        const ResidencyRequest request = m_pending.front();
        m_pending.erase(m_pending.begin());
        ++taken;
        const auto found = m_entries.find(MakeKey(request.id, request.lod));
        if (found == m_entries.end() || found->second.state != kRequested) {
            // A skipped request still counts as taken.
            continue;
        }
        EvictToFit(request.bytes, request.id, request.lod);
        // Eviction never removes the kept key, so the entry is still there.
        ResidencyEntry& entry = m_entries[MakeKey(request.id, request.lod)];
        entry.state = kResident;
        // Stamps start at 1 and rise, so the smallest marks the oldest promotion.
        entry.stamp = m_useCounter++;
        m_residentBytes += request.bytes;
    }
    return taken;
}

}  // namespace kavo::scene
