#include "engine/scripting/trigger_contacts.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <glm/vec3.hpp>

namespace kavo::scripting {
namespace {

// Cell sizes the grid may take, in world units.
constexpr double kMinCellSize = 0.25;
constexpr double kMaxCellSize = 4096.0;
// Cell coordinates past this (in cells) are not used: the body or trigger is
// handled as one that covers too many cells.
constexpr double kMaxCellCoordinate = 1099511627776.0;  // 2^40

bool Finite(const TriggerBox& box) {
    return std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.min.z) &&
           std::isfinite(box.max.x) && std::isfinite(box.max.y) && std::isfinite(box.max.z);
}

// In double precision, as are the cells: far from the origin a float sum or
// difference of two corners could round by more than a cell.
using Point = glm::dvec3;

double LargestExtent(const TriggerBox& box) {
    const Point size = Point(box.max) - Point(box.min);
    return std::max({size.x, size.y, size.z});
}

struct CellKey {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
    friend bool operator<(const CellKey& a, const CellKey& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    }
};

// The bodies sorted by the cell of their box's centre. Every body in the grid
// is at most one cell across, so one that overlaps a box has its centre
// within one cell of that box.
class BodyGrid {
public:
    explicit BodyGrid(const std::vector<TriggerBody>& bodies) : m_bodies(bodies) {
        std::vector<double> extents;
        extents.reserve(bodies.size());
        for (const TriggerBody& body : bodies) {
            if (Finite(body.box)) {
                extents.push_back(LargestExtent(body.box));
            }
        }
        // The cell fits 99 of 100 bodies; the rest are tested one by one.
        if (!extents.empty()) {
            const std::size_t at = extents.size() - 1 - extents.size() / 100;
            std::nth_element(extents.begin(), extents.begin() + static_cast<std::ptrdiff_t>(at), extents.end());
            m_cell = std::clamp(extents[at], kMinCellSize, kMaxCellSize);
        }
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const TriggerBox& box = bodies[i].box;
            CellKey key;
            if (Finite(box) && LargestExtent(box) <= m_cell && CellOf((Point(box.min) + Point(box.max)) * 0.5, key)) {
                m_entries.push_back(Entry{key, static_cast<std::uint32_t>(i)});
            } else {
                m_large.push_back(static_cast<std::uint32_t>(i));
            }
        }
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    }

    // The indices of the bodies overlapping `box`, ascending, and the work spent.
    void Query(const TriggerBox& box, std::vector<std::uint32_t>& found, std::uint64_t& work) const {
        found.clear();
        CellKey low;
        CellKey high;
        const Point margin(m_cell);
        if (!Finite(box) || !CellOf(Point(box.min) - margin, low) || !CellOf(Point(box.max) + margin, high) ||
            CellCount(low, high) > kMaxTriggerQueryCells) {
            for (std::size_t i = 0; i < m_bodies.size(); ++i) {
                if (BoxesOverlap(box, m_bodies[i].box)) {
                    found.push_back(static_cast<std::uint32_t>(i));
                }
            }
            work += m_bodies.size();
            return;
        }
        for (CellKey key{low.x, 0, 0}; key.x <= high.x; ++key.x) {
            for (key.y = low.y; key.y <= high.y; ++key.y) {
                for (key.z = low.z; key.z <= high.z; ++key.z) {
                    ++work;
                    const auto range = std::equal_range(m_entries.begin(), m_entries.end(), Entry{key, 0},
                                                        [](const Entry& a, const Entry& b) { return a.key < b.key; });
                    for (auto it = range.first; it != range.second; ++it) {
                        ++work;
                        if (BoxesOverlap(box, m_bodies[it->body].box)) {
                            found.push_back(it->body);
                        }
                    }
                }
            }
        }
        for (const std::uint32_t body : m_large) {
            ++work;
            if (BoxesOverlap(box, m_bodies[body].box)) {
                found.push_back(body);
            }
        }
        std::sort(found.begin(), found.end());
    }

private:
    struct Entry {
        CellKey key;
        std::uint32_t body = 0;
    };

    bool CellOf(const Point& point, CellKey& key) const {
        const double x = std::floor(point.x / m_cell);
        const double y = std::floor(point.y / m_cell);
        const double z = std::floor(point.z / m_cell);
        if (!(std::abs(x) < kMaxCellCoordinate && std::abs(y) < kMaxCellCoordinate &&
              std::abs(z) < kMaxCellCoordinate)) {
            return false;
        }
        key = CellKey{static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), static_cast<std::int64_t>(z)};
        return true;
    }

    static std::uint64_t CellCount(const CellKey& low, const CellKey& high) {
        // Each side is below 2^41, so the product is tested in steps that cannot overflow.
        const auto side = [](std::int64_t a, std::int64_t b) { return static_cast<std::uint64_t>(b - a + 1); };
        std::uint64_t count = side(low.x, high.x);
        for (const std::uint64_t next : {side(low.y, high.y), side(low.z, high.z)}) {
            if (count > kMaxTriggerQueryCells || next > kMaxTriggerQueryCells) {
                return kMaxTriggerQueryCells + 1;
            }
            count *= next;
        }
        return count;
    }

    const std::vector<TriggerBody>& m_bodies;
    double m_cell = 1.0;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_large;
};

}  // namespace

bool BoxesOverlap(const TriggerBox& a, const TriggerBox& b) {
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z &&
           b.min.z <= a.max.z;
}

void TriggerContacts::Update(const std::vector<TriggerShape>& triggers, const std::vector<TriggerBody>& bodies,
                             const std::function<bool(EntityID)>& alive, const std::function<bool()>& stop) {
    m_lastWork = 0;
    if (m_pending.size() >= kMaxPendingTriggerEvents) {
        m_complete = false;
        return;
    }
    ++m_pass;

    // The triggers a bounded pass did not reach go first, oldest first.
    std::vector<const TriggerShape*> order;
    order.reserve(triggers.size());
    for (const TriggerShape& trigger : triggers) {
        order.push_back(&trigger);
    }
    if (!m_complete) {
        const auto lastPass = [&](const TriggerShape* trigger) {
            const auto it = m_contacts.find(trigger->id);
            return it == m_contacts.end() ? std::uint64_t{0} : it->second.pass;
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](const TriggerShape* a, const TriggerShape* b) { return lastPass(a) < lastPass(b); });
    }

    // Contacts of triggers that are gone are dropped; the others count
    // against the cap until their trigger is looked at again.
    std::unordered_map<EntityID, Contacts> next;
    std::size_t total = 0;
    for (const TriggerShape& trigger : triggers) {
        if (const auto it = m_contacts.find(trigger.id); it != m_contacts.end()) {
            total += it->second.order.size();
        }
    }

    const BodyGrid grid(bodies);
    std::uint64_t work = bodies.size();
    std::vector<std::uint32_t> found;
    m_complete = true;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TriggerShape& trigger = *order[i];
        // The first trigger is always looked at, so every pass moves on.
        if (i > 0 && (work >= kMaxTriggerWorkPerStep || (stop && stop()))) {
            m_complete = false;
            for (std::size_t j = i; j < order.size(); ++j) {
                if (const auto it = m_contacts.find(order[j]->id); it != m_contacts.end()) {
                    next.emplace(order[j]->id, std::move(it->second));
                }
            }
            break;
        }
        static const Contacts kNone;
        const auto old = m_contacts.find(trigger.id);
        const Contacts& before = old != m_contacts.end() ? old->second : kNone;
        total -= before.order.size();

        Contacts now;
        now.pass = m_pass;
        grid.Query(trigger.box, found, work);
        for (const std::uint32_t index : found) {
            const EntityID other = bodies[index].id;
            if (total >= kMaxTriggerContacts) {
                break;
            }
            if (!now.set.insert(other).second) {
                continue;
            }
            now.order.push_back(other);
            ++total;
            if (before.set.count(other) == 0) {
                m_pending.push_back(TriggerEvent{trigger.id, other, trigger.instance, true});
            }
        }
        work += before.order.size();
        for (const EntityID other : before.order) {
            if (now.set.count(other) == 0 && alive(other)) {
                m_pending.push_back(TriggerEvent{trigger.id, other, trigger.instance, false});
            }
        }
        next[trigger.id] = std::move(now);
    }
    m_contacts = std::move(next);
    m_total = total;
    m_lastWork = work;
}

bool TriggerContacts::PopEvent(TriggerEvent& event) {
    if (m_pending.empty()) {
        return false;
    }
    event = m_pending.front();
    m_pending.pop_front();
    return true;
}

void TriggerContacts::Clear() {
    m_contacts.clear();
    m_pending.clear();
    m_total = 0;
    m_lastWork = 0;
    m_complete = true;
}

}  // namespace kavo::scripting
