#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/ecs/entity_id.h"

namespace kavo::scripting {

/// Work units (a grid cell looked up, a box pair tested, a previous contact
/// checked) one pass may spend on triggers after the first; the triggers it
/// does not reach keep their contacts and come first in the next pass.
inline constexpr std::uint64_t kMaxTriggerWorkPerStep = 1'000'000;
/// Contacts all triggers together may hold: a body past it is not tracked
/// (no enter) until there is room again.
inline constexpr std::size_t kMaxTriggerContacts = 262'144;
/// Events waiting for dispatch at which a pass is put off: the contacts stay
/// as they were until the queue drains, so no event is dropped.
inline constexpr std::size_t kMaxPendingTriggerEvents = 65'536;
/// Grid cells one trigger may look up; a trigger covering more tests every
/// body instead.
inline constexpr std::uint64_t kMaxTriggerQueryCells = 4096;

/// An axis-aligned box in world units.
struct TriggerBox {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

/// A scripted trigger: its entity, box and script instance.
struct TriggerShape {
    EntityID id;
    TriggerBox box;
    std::uint32_t instance = 0;
};

/// A body that triggers see (any rigid body that is not a trigger).
struct TriggerBody {
    EntityID id;
    TriggerBox box;
};

/// An enter or exit of `other` in `trigger`, for the trigger's script instance.
struct TriggerEvent {
    EntityID trigger;
    EntityID other;
    std::uint32_t instance = 0;
    bool enter = false;
};

/// True when the boxes overlap or touch.
[[nodiscard]] bool BoxesOverlap(const TriggerBox& a, const TriggerBox& b);

/// The trigger contacts of the script system: which bodies are inside which
/// trigger, and the enter and exit events not yet dispatched. A pass finds the
/// bodies in each trigger through a uniform grid over the bodies (cell size
/// from the bodies' sizes; bodies larger than a cell, or not finite, are
/// tested against every trigger), compares them with the trigger's previous
/// contacts (a hash set) and queues the differences. Main thread only.
class TriggerContacts {
public:
    /// One pass over the triggers, in their order (those a bounded earlier
    /// pass did not reach first). A trigger missing from `triggers` loses its
    /// contacts without exits; an exit is queued only for a body `alive`
    /// still reports. `stop` is asked between triggers: true ends the pass as
    /// the work cap does.
    void Update(const std::vector<TriggerShape>& triggers, const std::vector<TriggerBody>& bodies,
                const std::function<bool(EntityID)>& alive, const std::function<bool()>& stop = {});

    /// The oldest queued event; false when none is queued.
    [[nodiscard]] bool PopEvent(TriggerEvent& event);
    [[nodiscard]] std::size_t PendingCount() const { return m_pending.size(); }
    /// Contacts held by all triggers.
    [[nodiscard]] std::size_t ContactCount() const { return m_total; }
    /// Work units the last pass spent (0 when it was put off).
    [[nodiscard]] std::uint64_t LastWork() const { return m_lastWork; }
    /// False when the last pass stopped before its last trigger or was put off.
    [[nodiscard]] bool LastPassComplete() const { return m_complete; }

    void Clear();

private:
    struct Contacts {
        std::vector<EntityID> order;  // as found, for events in a stable order
        std::unordered_set<EntityID> set;
        std::uint64_t pass = 0;  // the pass that last looked at this trigger
    };

    std::unordered_map<EntityID, Contacts> m_contacts;
    std::deque<TriggerEvent> m_pending;
    std::size_t m_total = 0;
    std::uint64_t m_pass = 0;
    std::uint64_t m_lastWork = 0;
    bool m_complete = true;
};

}  // namespace kavo::scripting
