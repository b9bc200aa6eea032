/*
 * Stores entities, their components and their parent links, and runs the systems that work on
 * them. A slot's location names an archetype and a row; adding or removing a component type copies
 * the entity's bytes into a row of another archetype, swap-removes the old row and then rewrites
 * the location. Parent components hold the upward links and a child map keyed by slot holds the
 * downward ones, so both change together when a link is made. Linking also tags the subtree dirty.
 * The scratch buffers are shared members, so their contents last only until the next call that
 * uses them.
 */
#include "engine/core/ecs/world.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/components/hierarchy_components.h"
#include "engine/core/log.h"

namespace kavo::core {

namespace {

// Both lists must be sorted by type id, since elements are compared pairwise. The four-iterator
// form of std::equal also compares lengths, so a set that is a prefix of another does not match.
bool SameSignature(const std::vector<ComponentInfo>& a, const std::vector<ComponentInfo>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ComponentInfo& x, const ComponentInfo& y) { return x.typeId == y.typeId; });
}

std::string Describe(EntityID id) {
    return fmt::format("{}:{}", id.index, id.generation);
}

}  // namespace

World::~World() = default;

// --- Entities ---------------------------------------------------------------

EntityID World::CreateEntity() {
    // Reusing a slot raises its generation, which is what invalidates old handles. The first
    // entity is {0, 1}; once it is destroyed, the next one is {0, 2}, and IsAlive rejects {0, 1}.
    std::uint32_t slot = 0;
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(m_slots.size());
        m_slots.push_back(EntitySlot{});
    }
    EntitySlot& entry = m_slots[slot];
    ++entry.generation;
    if (entry.generation == 0) {
        // A wrapped generation would make the null handle alive.
        entry.generation = 1;
    }
    entry.alive = true;
    ++m_aliveCount;
    EnsureLocation(slot);
    m_locations[slot] = EntityLocation{};
    return EntityID{slot, entry.generation};
}

void World::DestroyEntity(EntityID id) {
    if (!IsAlive(id)) {
        return;
    }
    EntityLocation& location = m_locations[id.index];
    if (location.archetype != nullptr) {
        RemoveFromArchetype(location);
    }
    // FindComponent does not look at generations, so the location must be emptied here; otherwise
    // an old id would still reach a row that now belongs to another entity.
    location = EntityLocation{};
    // The child map is keyed by slot index alone, so a list left behind would pass to the next
    // entity that takes this slot.
    m_children.erase(id.index);
    m_slots[id.index].alive = false;
    m_freeSlots.push_back(id.index);
    --m_aliveCount;
}

void World::EnsureLocation(std::uint32_t slot) {
    if (slot >= m_locations.size()) {
        m_locations.resize(std::size_t{slot} + 1);
    }
}

// --- Archetypes -------------------------------------------------------------

Archetype* World::GetOrCreateArchetype(std::vector<ComponentInfo> components) {
    // The hash and the signature comparison both depend on order, so sorting first makes any
    // ordering of the same set lead to the same archetype.
    std::sort(components.begin(), components.end(),
              [](const ComponentInfo& a, const ComponentInfo& b) { return a.typeId < b.typeId; });
    return GetOrCreateArchetypeSorted(components);
}

Archetype* World::GetOrCreateArchetypeSorted(const std::vector<ComponentInfo>& sorted) {
    const std::uint64_t hash = ComputeSignatureHash(sorted);
    const auto found = m_archetypeIndex.find(hash);
    if (found != m_archetypeIndex.end()) {
        Archetype* archetype = m_archetypes[found->second].get();
        if (SameSignature(archetype->GetComponents(), sorted)) {
            return archetype;
        }
        // Two sets with one hash: never seen in practice, but mixing them would
        // corrupt components, so the colliding set is found by comparison.
        for (const auto& candidate : m_archetypes) {
            if (SameSignature(candidate->GetComponents(), sorted)) {
                return candidate.get();
            }
        }
        // The index keeps pointing at the first archetype with this hash. Later requests for this
        // set miss there and reach the new archetype through the scan above.
        m_archetypes.push_back(std::make_unique<Archetype>(sorted));
        return m_archetypes.back().get();
    }
    m_archetypes.push_back(std::make_unique<Archetype>(sorted));
    m_archetypeIndex.emplace(hash, m_archetypes.size() - 1);
    return m_archetypes.back().get();
}

// The location must name an archetype. Removing row 1 of five moves the entity of row 4 into row
// 1, so that entity's location is corrected to 1. The passed location itself is left stale, and
// the caller must reset or replace it.
void World::RemoveFromArchetype(EntityLocation& location) {
    const EntityID moved = location.archetype->RemoveRow(location.row);
    if (!moved.IsNull()) {
        m_locations[moved.index].row = location.row;
    }
}

// --- Components -------------------------------------------------------------

void* World::AddComponentBytes(EntityID id, const ComponentInfo& info, const void* value) {
    // The value may live in this World's own columns, which AddRow can move:
    // take a copy first.
    const std::size_t words = (info.size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    if (!IsAlive(id)) {
        // Nothing to attach it to; hand back a sink so the caller's reference
        // stays valid and the tables stay intact.
        m_discard.resize(std::max(m_discard.size(), words));
        std::memmove(m_discard.data(), value, info.size);
        return m_discard.data();
    }
    EnsureLocation(id.index);
    EntityLocation& location = m_locations[id.index];
    Archetype* const source = location.archetype;
    if (source != nullptr) {
        const int existing = source->FindColumn(info.typeId);
        if (existing >= 0) {
            std::byte* element = source->ComponentAt(static_cast<std::uint32_t>(existing), location.row);
            // Replacing a value leaves the archetype and row unchanged, so pointers to components
            // stay valid. memmove allows the source to be this very element.
            std::memmove(element, value, info.size);
            return element;
        }
    }
    m_valueCopy.resize(std::max(m_valueCopy.size(), words));
    std::memcpy(m_valueCopy.data(), value, info.size);

    m_scratchComponents.clear();
    if (source != nullptr) {
        m_scratchComponents = source->GetComponents();
    }
    // Inserting at the upper bound keeps the list sorted without another sort: adding type 3 to
    // {1, 5} gives {1, 3, 5}. The type is known to be absent here, so no duplicate can arise.
    const auto position =
        std::upper_bound(m_scratchComponents.begin(), m_scratchComponents.end(), info,
                         [](const ComponentInfo& a, const ComponentInfo& b) { return a.typeId < b.typeId; });
    m_scratchComponents.insert(position, info);

    Archetype* const target = GetOrCreateArchetypeSorted(m_scratchComponents);
    // From here until the old row is removed, the entity has a row in both tables. Creating the
    // target may grow the archetype list, but source stays valid because the list holds pointers
    // to archetypes.
    const std::uint32_t row = target->AddRow(id);
    if (source != nullptr) {
        const std::vector<ComponentInfo>& carried = source->GetComponents();
        for (std::uint32_t c = 0; c < carried.size(); ++c) {
            const auto into = static_cast<std::uint32_t>(target->FindColumn(carried[c].typeId));
            std::memcpy(target->ComponentAt(into, row), source->ComponentAt(c, location.row), carried[c].size);
        }
        // Must follow the copy loop, because the swap-remove overwrites the old row. It also reads
        // the old location, which is why the new one is assigned only afterwards.
        RemoveFromArchetype(location);
    }
    const auto column = static_cast<std::uint32_t>(target->FindColumn(info.typeId));
    std::byte* element = target->ComponentAt(column, row);
    std::memcpy(element, m_valueCopy.data(), info.size);
    location = EntityLocation{target, row};
    return element;
}

// Checks the slot but not the generation, so an old id whose slot was reused yields the new
// entity's component. Callers unsure of an id go through HasComponentType first.
void* World::FindComponent(EntityID id, std::uint32_t typeId) const {
    if (id.index >= m_locations.size()) {
        return nullptr;
    }
    const EntityLocation& location = m_locations[id.index];
    if (location.archetype == nullptr) {
        return nullptr;
    }
    const int column = location.archetype->FindColumn(typeId);
    if (column < 0) {
        return nullptr;
    }
    return location.archetype->ComponentAt(static_cast<std::uint32_t>(column), location.row);
}

bool World::HasComponentType(EntityID id, std::uint32_t typeId) const {
    if (!IsAlive(id) || id.index >= m_locations.size()) {
        return false;
    }
    const Archetype* archetype = m_locations[id.index].archetype;
    return archetype != nullptr && archetype->HasType(typeId);
}

// The liveness check in HasComponentType makes dead ids and absent types a no-op, and guarantees
// that the source archetype below is not null.
void World::RemoveComponentType(EntityID id, std::uint32_t typeId) {
    if (!HasComponentType(id, typeId)) {
        return;
    }
    EntityLocation& location = m_locations[id.index];
    Archetype* const source = location.archetype;
    m_scratchComponents.clear();
    for (const ComponentInfo& info : source->GetComponents()) {
        if (info.typeId != typeId) {
            m_scratchComponents.push_back(info);
        }
    }
    // An entity without components has no row anywhere, so removing its last one empties the
    // location instead of creating an archetype for the empty set.
    if (m_scratchComponents.empty()) {
        RemoveFromArchetype(location);
        location = EntityLocation{};
        return;
    }
    Archetype* const target = GetOrCreateArchetypeSorted(m_scratchComponents);
    const std::uint32_t row = target->AddRow(id);
    const std::vector<ComponentInfo>& kept = target->GetComponents();
    // The target's set is a subset of the source's, so FindColumn cannot return -1 here. Column
    // positions still differ: dropping type 1 from {1, 3} moves type 3 from column 1 to column 0.
    for (std::uint32_t c = 0; c < kept.size(); ++c) {
        const auto from = static_cast<std::uint32_t>(source->FindColumn(kept[c].typeId));
        std::memcpy(target->ComponentAt(c, row), source->ComponentAt(from, location.row), kept[c].size);
    }
    RemoveFromArchetype(location);
    location = EntityLocation{target, row};
}

// --- Hierarchy --------------------------------------------------------------

bool World::CheckLinkable(EntityID child, EntityID parent) {
    if (!IsAlive(child) || !IsAlive(parent)) {
        Log(LogLevel::Warning, "ECS", "SetParent ignored: entity {} or parent {} is not alive", Describe(child),
            Describe(parent));
        return false;
    }
    if (child == parent) {
        Log(LogLevel::Warning, "ECS", "SetParent refused: entity {} cannot be its own parent", Describe(child));
        return false;
    }
    return true;
}

// Expects the caller to have ruled out dead ids and cycles. The child leaves its old parent's list
// before joining the new one, so linking it again to the same parent moves it to the end of that
// list.
void World::Link(EntityID child, EntityID parent) {
    if (Parent* current = GetComponent<Parent>(child)) {
        const EntityID previous = current->parent;
        if (!previous.IsNull()) {
            const auto list = m_children.find(previous.index);
            if (list != m_children.end()) {
                std::erase(list->second, child);
            }
        }
        // Writing in place avoids an archetype move; only a child that has no Parent component yet
        // takes the path that adds one.
        current->parent = parent;
    } else {
        AddComponent(child, Parent{parent});
    }
    m_children[parent.index].push_back(child);
}

bool World::SetParent(EntityID child, EntityID parent) {
    if (!CheckLinkable(child, parent)) {
        return false;
    }
    // Walks up from the new parent. With B under A, putting A under B finds A above B and is
    // refused.
    if (IsDescendantOf(parent, child)) {
        Log(LogLevel::Warning, "ECS", "SetParent refused: {} is a descendant of {}; the link would make a cycle",
            Describe(parent), Describe(child));
        return false;
    }
    Link(child, parent);
    MarkTransformDirty(child);
    return true;
}

std::size_t World::SetParents(const std::vector<ParentLink>& links) {
    // A link closes a cycle exactly when the child is an ancestor of the new
    // parent. For a child without a parent (every child of a freshly loaded
    // file) that means: the child is the root of the parent's tree. Roots are
    // found through a union-find over slot indices, seeded lazily from the
    // world's own links and kept in step with every link made, so the whole
    // batch costs about one step per link however deep the chains grow.
    std::unordered_map<std::uint32_t, std::uint32_t> up;  // slot -> a slot above it (itself at a root)
    const auto seed = [&](std::uint32_t index) {
        if (up.find(index) != up.end()) {
            return;
        }
        const EntityID id{index, m_slots[index].generation};
        const Parent* link = HasComponent<Parent>(id) ? GetComponent<Parent>(id) : nullptr;
        up[index] = (link != nullptr && IsAlive(link->parent)) ? link->parent.index : index;
    };
    // Climbs to the slot that maps to itself, pointing visited slots at their grandparent on the
    // way. Each next slot is seeded before it is read, since operator[] would otherwise insert a 0
    // and make slot 0 look like its parent.
    const auto root = [&](std::uint32_t index) {
        seed(index);
        while (up[index] != index) {
            const std::uint32_t next = up[index];
            seed(next);
            up[index] = up[next];  // path halving
            index = next;
        }
        return index;
    };

    std::vector<EntityID> linked;
    linked.reserve(links.size());
    for (const ParentLink& link : links) {
        if (!CheckLinkable(link.child, link.parent)) {
            continue;
        }
        // Read before linking, because Link overwrites the Parent value. A Parent that names a
        // dead entity counts as none, matching how seed treats such a slot as a root.
        const Parent* current = HasComponent<Parent>(link.child) ? GetComponent<Parent>(link.child) : nullptr;
        const bool hasParent = current != nullptr && IsAlive(current->parent);
        // For links B under A, C under B and A under C, the first two record B -> A and C -> B;
        // the third climbs from C to A, which is the child itself, and is refused. Comparing slot
        // indices is enough because both ids are alive.
        const bool cycle =
            hasParent ? IsDescendantOf(link.parent, link.child) : root(link.parent.index) == link.child.index;
        if (cycle) {
            Log(LogLevel::Warning, "ECS", "SetParent refused: {} is a descendant of {}; the link would make a cycle",
                Describe(link.parent), Describe(link.child));
            continue;
        }
        Link(link.child, link.parent);
        linked.push_back(link.child);
        if (hasParent) {
            up.clear();  // a subtree moved: the shortcuts no longer hold
        } else {
            up[link.child.index] = link.parent.index;
        }
    }
    // Tagging waits until every link exists, so one walk covers the final tree instead of one walk
    // per link.
    MarkSubtreesDirty(linked);
    return linked.size();
}

// The start itself is not compared, so an entity does not count as its own descendant;
// CheckLinkable handles that case. A dead parent ends the chain as if there were none.
bool World::IsDescendantOf(EntityID start, EntityID ancestor) const {
    // Bounded by the live count, so even an inconsistent chain cannot spin.
    EntityID current = start;
    for (std::uint32_t step = 0; step <= m_aliveCount; ++step) {
        const Parent* link = HasComponent<Parent>(current) ? GetComponent<Parent>(current) : nullptr;
        if (link == nullptr || !IsAlive(link->parent)) {
            return false;
        }
        current = link->parent;
        if (current == ancestor) {
            return true;
        }
    }
    return false;
}

const std::vector<EntityID>& World::GetChildren(EntityID id) const {
    // Static, so the returned reference remains valid after the call. The lookup uses find, which
    // leaves the map unchanged for entities without children.
    static const std::vector<EntityID> kNoChildren;
    const auto found = m_children.find(id.index);
    return found != m_children.end() ? found->second : kNoChildren;
}

void World::MarkTransformDirty(EntityID id) {
    MarkSubtreesDirty({id});
}

void World::MarkSubtreesDirty(const std::vector<EntityID>& roots) {
    // Depth-first with an explicit stack, visiting children in list order, so a
    // deep hierarchy cannot overflow the call stack. Each slot is visited once
    // per walk, so overlapping subtrees and even a looped child map terminate.
    if (++m_walkEpoch == 0) {
        std::fill(m_walkStamps.begin(), m_walkStamps.end(), 0u);
        m_walkEpoch = 1;
    }
    if (m_walkStamps.size() < m_slots.size()) {
        m_walkStamps.resize(m_slots.size(), 0u);
    }
    for (const EntityID start : roots) {
        m_walkStack.clear();
        m_walkStack.push_back(start);
        while (!m_walkStack.empty()) {
            const EntityID current = m_walkStack.back();
            m_walkStack.pop_back();
            // Liveness is tested first because it also proves that the index lies within the stamp
            // table. A dead entity still listed as a child is skipped here, and its subtree is not
            // entered.
            if (!IsAlive(current) || m_walkStamps[current.index] == m_walkEpoch) {
                continue;
            }
            m_walkStamps[current.index] = m_walkEpoch;
            // An entity already tagged is still expanded, since its descendants may not carry the
            // tag.
            if (!HasComponent<TransformDirty>(current)) {
                AddComponent(current, TransformDirty{0});
            }
            const std::vector<EntityID>& children = GetChildren(current);
            // Pushed in reverse so that the first child is popped first: for children A, B the
            // stack receives B, then A.
            m_walkStack.insert(m_walkStack.end(), children.rbegin(), children.rend());
        }
    }
}

// --- Systems ----------------------------------------------------------------

void World::AddSystem(SystemDescriptor system) {
    if (m_runningSystems) {
        // Appending now could move the descriptor whose tick is running.
        m_pendingSystems.push_back(std::move(system));
        return;
    }
    m_systems.push_back(std::move(system));
    m_systemsSorted = false;
}

void World::RunSystems(double dt) {
    if (!m_systemsSorted) {
        // std::sort is not stable, so systems with equal phase and order may run in either order.
        // Phase 0 with order 9 runs before phase 1 with order -5.
        std::sort(m_systems.begin(), m_systems.end(), [](const SystemDescriptor& a, const SystemDescriptor& b) {
            if (a.phase != b.phase) {
                return a.phase < b.phase;
            }
            return a.order < b.order;
        });
        m_systemsSorted = true;
    }

    // The destructor clears the flag and merges pending systems however the loop is left,
    // including by an exception from a tick. Merging only then keeps the system list from
    // reallocating during iteration, and clearing the sorted flag places the new systems correctly
    // on the next call.
    struct RunningFlag {
        World& world;
        explicit RunningFlag(World& w) : world(w) { world.m_runningSystems = true; }
        ~RunningFlag() {
            world.m_runningSystems = false;
            if (!world.m_pendingSystems.empty()) {
                for (SystemDescriptor& added : world.m_pendingSystems) {
                    world.m_systems.push_back(std::move(added));
                }
                world.m_pendingSystems.clear();
                world.m_systemsSorted = false;
            }
        }
        RunningFlag(const RunningFlag&) = delete;
        RunningFlag& operator=(const RunningFlag&) = delete;
    } running(*this);

    for (SystemDescriptor& system : m_systems) {
        // AddSystem accepts a descriptor without a tick; the process stops here, when its turn
        // comes.
        if (!system.tick) {
            Log(LogLevel::Critical, "ECS", "System '{}' has no tick function", system.name);
            std::abort();
        }
        system.tick(*this, dt);
    }
}

}  // namespace kavo::core
