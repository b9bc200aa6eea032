/*
 * Turns a moving focus into a sorted list of cell loads and unloads. Update compares the ring
 * around the focus with the known cells and edits the list in place, so a cell has at most one
 * operation pending; ConsumeOperations then applies the front of the list to the known cells. Both
 * only keep books: whoever carries out the loading must read the front of Operations() before
 * consuming it, since consumed entries are gone.
 */
#include "engine/scene/streaming/streaming_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavo::scene {
namespace {

// The cell index holding a coordinate, or false when it is not finite or the
// ring around it leaves the 32-bit range.
bool RingCentre(float coordinate, float cellSize, std::int32_t radius, std::int64_t& centre) {
    // Floor rather than truncation keeps negative coordinates in the right cell: -50 with cells of
    // 100 gives -1, not 0. A cell size of 0 gives infinity or NaN and fails the test below.
    const double cell = std::floor(static_cast<double>(coordinate) / static_cast<double>(cellSize));
    constexpr double kLow = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double kHigh = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (!std::isfinite(cell) || cell - radius < kLow || cell + radius > kHigh) {
        return false;
    }
    centre = static_cast<std::int64_t>(cell);
    return true;
}

}  // namespace

// y goes through 32 unsigned bits so that its sign cannot spill into x; (-1, 2) becomes
// 0xFFFFFFFF00000002, which Update can split again.
CellKey MakeCellKey(std::int32_t x, std::int32_t y) {
    return static_cast<CellKey>((static_cast<std::uint64_t>(static_cast<std::int64_t>(x)) << 32) |
                                static_cast<std::uint32_t>(y));
}

void StreamingGrid::Update(const glm::vec3& focus) {
    const std::int32_t r = std::clamp(radius, 0, kMaxRadius);
    // Sorting and consuming move operations around, so positions from the last Update are stale
    // and the index is rebuilt.
    m_operationIndex.clear();
    for (std::size_t i = 0; i < m_operations.size(); ++i) {
        m_operationIndex[MakeCellKey(m_operations[i].x, m_operations[i].y)] = i;
    }

    m_wanted.clear();
    std::int64_t cx = 0;
    std::int64_t cz = 0;
    const double size = static_cast<double>(cellSize);
    if (RingCentre(focus.x, cellSize, r, cx) && RingCentre(focus.z, cellSize, r, cz)) {
        const std::size_t side = static_cast<std::size_t>(2 * r + 1);
        m_wanted.reserve(side * side);
        for (std::int64_t dz = -r; dz <= r; ++dz) {
            for (std::int64_t dx = -r; dx <= r; ++dx) {
                const auto x = static_cast<std::int32_t>(cx + dx);
                const auto y = static_cast<std::int32_t>(cz + dz);
                const CellKey key = MakeCellKey(x, y);
                m_wanted.emplace(key, 0);
                const auto known = m_known.find(key);
                if (known != m_known.end() && known->second == kLoaded) {
                    continue;
                }
                // A cell waiting to unload is marked kPending, not kLoaded, so it gets here and
                // its operation is flipped instead of a second one being added.
                const auto pending = m_operationIndex.find(key);
                if (pending != m_operationIndex.end()) {
                    m_operations[pending->second].load = true;  // its priority stays
                    continue;
                }
                // With cells of 100 and the focus at (50, 50), cell (1, 0) gets 100 squared,
                // 10000, and cell (1, 1) gets 20000.
                const double ddz = (static_cast<double>(y) + 0.5) * size - static_cast<double>(focus.z);
                const double ddx = (static_cast<double>(x) + 0.5) * size - static_cast<double>(focus.x);
                m_operations.push_back(CellOperation{x, y, true, static_cast<float>(ddz * ddz + ddx * ddx)});
                m_operationIndex[key] = m_operations.size() - 1;
                m_known[key] = kPending;
            }
        }
    }

    // Without a valid ring m_wanted is empty, and every known cell ends up with an unload. Only
    // values change here, since inserting into m_known could break the iteration.
    for (auto& [key, state] : m_known) {
        if (m_wanted.count(key) != 0) {
            continue;
        }
        const auto pending = m_operationIndex.find(key);
        if (pending != m_operationIndex.end()) {
            m_operations[pending->second].load = false;  // its priority stays
        } else {
            const auto x = static_cast<std::int32_t>(key >> 32);
            const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
            m_operations.push_back(CellOperation{x, y, false, 0.0f});
            m_operationIndex[key] = m_operations.size() - 1;
        }
        state = kPending;
    }

    std::stable_sort(m_operations.begin(), m_operations.end(), [](const CellOperation& a, const CellOperation& b) {
        if (a.load != b.load) {
            return a.load;
        }
        return a.priority < b.priority;
    });
}

std::uint32_t StreamingGrid::ConsumeOperations(std::uint32_t n) {
    const std::size_t taken = std::min<std::size_t>(n, m_operations.size());
    for (std::size_t i = 0; i < taken; ++i) {
        const CellOperation& op = m_operations[i];
        const CellKey key = MakeCellKey(op.x, op.y);
        if (op.load) {
            m_known[key] = kLoaded;
        } else {
            m_known.erase(key);
        }
    }
    m_operations.erase(m_operations.begin(), m_operations.begin() + static_cast<std::ptrdiff_t>(taken));
    return static_cast<std::uint32_t>(taken);
}

// The two lookup tables may keep old content, because Update clears them before use.
void StreamingGrid::Clear() {
    m_known.clear();
    m_operations.clear();
}

}  // namespace kavo::scene
