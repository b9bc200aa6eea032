#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/ecs/archetype.h"
#include "engine/core/ecs/component_info.h"
#include "engine/core/ecs/component_type_id.h"
#include "engine/core/ecs/entity_id.h"
#include "engine/core/ecs/system_descriptor.h"

namespace kavo::core {

/// One slot of the entity table.
struct EntitySlot {
    std::uint32_t generation = 0;  // of the entity that holds or last held the slot
    bool alive = false;
};

/// Where an entity's components live; archetype is null while it has none.
struct EntityLocation {
    Archetype* archetype = nullptr;
    std::uint32_t row = 0;
};

/// Marker in a ForEach type list: archetypes holding any of U... are skipped.
template <typename... U>
struct Exclude {};

namespace detail {
template <typename... T>
struct TypeList {};

// Splits a ForEach type list into the included types and the Exclude<...> ones.
template <typename Include, typename Excluded, typename... Rest>
struct SplitQuery;
template <typename... I, typename... E>
struct SplitQuery<TypeList<I...>, TypeList<E...>> {
    using Included = TypeList<I...>;
    using Excluded = TypeList<E...>;
};
template <typename... I, typename... E, typename T, typename... Rest>
struct SplitQuery<TypeList<I...>, TypeList<E...>, T, Rest...> : SplitQuery<TypeList<I..., T>, TypeList<E...>, Rest...> {
};
template <typename... I, typename... E, typename... U, typename... Rest>
struct SplitQuery<TypeList<I...>, TypeList<E...>, Exclude<U...>, Rest...>
    : SplitQuery<TypeList<I...>, TypeList<E..., U...>, Rest...> {};
}  // namespace detail

/// The engine's entity-component store and system scheduler. Entities are
/// generation-checked slot handles; components live in archetype tables, one
/// packed column per type; systems run once per fixed step sorted by phase,
/// then order. Main thread only.
///
/// Ids passed to DestroyEntity, SetParent and the typed operations other than
/// HasComponent must be live; callers that may hold stale ids test IsAlive.
/// Dead ids are ignored rather than corrupting the tables.
class World {
public:
    World() = default;
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- Entities -----------------------------------------------------------

    /// A new live entity without components; freed slots are reused last in,
    /// first out, each time with the next generation.
    [[nodiscard]] EntityID CreateEntity();
    /// Removes the entity and its components. Its children stay alive and keep
    /// their Parent value; it stays listed in its own parent's child list.
    void DestroyEntity(EntityID id);
    /// True when the slot exists, is alive and has the id's generation.
    [[nodiscard]] bool IsAlive(EntityID id) const {
        return id.index < m_slots.size() && m_slots[id.index].alive && m_slots[id.index].generation == id.generation;
    }
    /// Grows the location table so that `slot` exists (new entries are empty).
    void EnsureLocation(std::uint32_t slot);

    [[nodiscard]] std::uint32_t GetAliveCount() const { return m_aliveCount; }
    [[nodiscard]] std::uint32_t GetArchetypeCount() const { return static_cast<std::uint32_t>(m_archetypes.size()); }
    /// Every slot ever issued; a live slot's entity is {index, generation}.
    [[nodiscard]] const std::vector<EntitySlot>& GetSlots() const { return m_slots; }

    // --- Archetypes ---------------------------------------------------------

    /// The archetype of exactly this component set (any order), created empty
    /// on first request. Archetypes are never removed or moved.
    Archetype* GetOrCreateArchetype(std::vector<ComponentInfo> components);
    /// Every archetype in creation order.
    [[nodiscard]] const std::vector<std::unique_ptr<Archetype>>& GetArchetypes() const { return m_archetypes; }

    // --- Hierarchy ----------------------------------------------------------

    /// Attaches `child` under `parent` (replacing any earlier parent) and tags
    /// the child's subtree TransformDirty. Refused, with a warning, when either
    /// id is not alive or when `parent` is `child` or one of its descendants;
    /// returns whether the link was made.
    bool SetParent(EntityID child, EntityID parent);
    /// One link of SetParents: `child` goes under `parent`.
    struct ParentLink {
        EntityID child;
        EntityID parent;
    };
    /// SetParent for each link in order, with the same refusals and warnings,
    /// in time linear in the links and the subtrees they dirty (SetParent
    /// walks the chain above each link, so long chains cost their square).
    /// Loaders that link a whole file use it. Returns how many links were made.
    std::size_t SetParents(const std::vector<ParentLink>& links);
    /// Children in attachment order (may include destroyed ones); an empty list
    /// when there are none.
    [[nodiscard]] const std::vector<EntityID>& GetChildren(EntityID id) const;
    /// Tags the entity and every live descendant with TransformDirty. Safe on
    /// any id; a dead id changes nothing.
    void MarkTransformDirty(EntityID id);

    // --- Systems ------------------------------------------------------------

    /// Adds a system; the list is re-sorted before the next RunSystems. A
    /// system added while the systems run joins after the current pass.
    void AddSystem(SystemDescriptor system);
    /// Runs every system once, sorted by phase, then order (ascending); systems
    /// with equal keys have no defined order. Called once per fixed step.
    void RunSystems(double dt);
    [[nodiscard]] const std::vector<SystemDescriptor>& GetSystems() const { return m_systems; }
    [[nodiscard]] bool AreSystemsSorted() const { return m_systemsSorted; }

    // --- Typed component operations ------------------------------------------

    /// Moves the entity into the archetype of its components plus T and stores
    /// `value`. When it already holds T the value is replaced in place.
    template <typename T>
    T& AddComponent(EntityID id, const T& value) {
        static const ComponentInfo info = MakeComponentInfo<T>();
        return *static_cast<T*>(AddComponentBytes(id, info, &value));
    }
    /// The entity's T, or null when its slot holds no T. Does not check the
    /// generation: the id must be live. Valid until the next structural change.
    template <typename T>
    [[nodiscard]] T* GetComponent(EntityID id) {
        return static_cast<T*>(FindComponent(id, ComponentTypeId<T>()));
    }
    template <typename T>
    [[nodiscard]] const T* GetComponent(EntityID id) const {
        return static_cast<const T*>(FindComponent(id, ComponentTypeId<T>()));
    }
    /// True when the id is alive and its entity holds T. Safe for any id.
    template <typename T>
    [[nodiscard]] bool HasComponent(EntityID id) const {
        return HasComponentType(id, ComponentTypeId<T>());
    }
    /// Removes T from a live entity holding it; otherwise does nothing.
    template <typename T>
    void RemoveComponent(EntityID id) {
        RemoveComponentType(id, ComponentTypeId<T>());
    }

    /// Calls fn(id, T1&, ..., Tn&) (or fn(T1&, ..., Tn&)) for every entity that
    /// holds all Ti and, with a trailing Exclude<U...>, none of the Uj:
    /// archetypes in creation order, rows in row order. fn may change values
    /// but must not create or destroy entities or add or remove components.
    /// An fn that returns bool ends the walk by returning false, so a gather
    /// with a fixed capacity stops visiting once it is full.
    template <typename... Ts, typename Fn>
    void ForEach(Fn&& fn) {
        using Query = detail::SplitQuery<detail::TypeList<>, detail::TypeList<>, Ts...>;
        ForEachMatching(typename Query::Included{}, typename Query::Excluded{}, fn);
    }

    // --- Untyped component operations (what the templates stand on) ---------

    /// Adds (or overwrites) the component described by `info` with the bytes at
    /// `value`; returns the stored element.
    void* AddComponentBytes(EntityID id, const ComponentInfo& info, const void* value);
    /// The element of `typeId` in the id's slot, or null.
    [[nodiscard]] void* FindComponent(EntityID id, std::uint32_t typeId) const;
    [[nodiscard]] bool HasComponentType(EntityID id, std::uint32_t typeId) const;
    void RemoveComponentType(EntityID id, std::uint32_t typeId);

private:
    template <typename... I, typename... E, typename Fn>
    void ForEachMatching(detail::TypeList<I...>, detail::TypeList<E...>, Fn& fn) {
        static_assert(sizeof...(I) > 0, "ForEach needs at least one component type");
        const std::uint32_t includeIds[] = {ComponentTypeId<I>()...};
        [[maybe_unused]] const std::uint32_t excludeIds[] = {ComponentTypeId<E>()..., 0u};
        // Archetypes are walked by position: fn must not add any, but reading
        // the size each time keeps a misbehaving fn from reading freed memory.
        for (std::size_t a = 0; a < m_archetypes.size(); ++a) {
            Archetype& archetype = *m_archetypes[a];
            int columns[sizeof...(I)];
            bool matches = true;
            for (std::size_t k = 0; k < sizeof...(I); ++k) {
                columns[k] = archetype.FindColumn(includeIds[k]);
                matches = matches && columns[k] >= 0;
            }
            for (std::size_t k = 0; k < sizeof...(E); ++k) {
                matches = matches && !archetype.HasType(excludeIds[k]);
            }
            if (matches && archetype.GetRowCount() > 0 &&
                !VisitRows<I...>(archetype, columns, std::index_sequence_for<I...>{}, fn)) {
                return;
            }
        }
    }

    template <typename... I, std::size_t... K, typename Fn>
    static bool VisitRows(Archetype& archetype, const int (&columns)[sizeof...(I)], std::index_sequence<K...>, Fn& fn) {
        // Row count and column starts are read again for every row.
        for (std::uint32_t r = 0; r < archetype.GetRowCount(); ++r) {
            const EntityID id = archetype.GetEntities()[r];
            if constexpr (std::is_invocable_v<Fn&, EntityID, I&...>) {
                if constexpr (std::is_same_v<std::invoke_result_t<Fn&, EntityID, I&...>, bool>) {
                    if (!fn(id, *reinterpret_cast<I*>(archetype.GetColumnData(static_cast<std::uint32_t>(columns[K])) +
                                                      std::size_t{r} * sizeof(I))...)) {
                        return false;
                    }
                } else {
                    fn(id, *reinterpret_cast<I*>(archetype.GetColumnData(static_cast<std::uint32_t>(columns[K])) +
                                                 std::size_t{r} * sizeof(I))...);
                }
            } else {
                if constexpr (std::is_same_v<std::invoke_result_t<Fn&, I&...>, bool>) {
                    if (!fn(*reinterpret_cast<I*>(archetype.GetColumnData(static_cast<std::uint32_t>(columns[K])) +
                                                  std::size_t{r} * sizeof(I))...)) {
                        return false;
                    }
                } else {
                    fn(*reinterpret_cast<I*>(archetype.GetColumnData(static_cast<std::uint32_t>(columns[K])) +
                                             std::size_t{r} * sizeof(I))...);
                }
            }
        }
        return true;
    }

    // Finds or creates the archetype of a list already sorted by type id.
    Archetype* GetOrCreateArchetypeSorted(const std::vector<ComponentInfo>& sorted);
    // Removes the entity's row from its archetype, fixing the moved entity.
    void RemoveFromArchetype(EntityLocation& location);
    // True when walking up the Parent links from `start` reaches `ancestor`.
    bool IsDescendantOf(EntityID start, EntityID ancestor) const;
    // The checks SetParent makes before linking, with their warnings.
    bool CheckLinkable(EntityID child, EntityID parent);
    // Links without checks or dirtying; unlinks from a previous parent.
    void Link(EntityID child, EntityID parent);
    // Tags every root and its live descendants TransformDirty in one walk:
    // each entity is visited once however the subtrees overlap.
    void MarkSubtreesDirty(const std::vector<EntityID>& roots);

    std::vector<EntitySlot> m_slots;
    std::vector<std::uint32_t> m_freeSlots;  // last in, first out
    std::uint32_t m_aliveCount = 0;
    std::vector<EntityLocation> m_locations;
    std::vector<std::unique_ptr<Archetype>> m_archetypes;
    std::unordered_map<std::uint64_t, std::size_t> m_archetypeIndex;  // signature hash -> position
    std::vector<SystemDescriptor> m_systems;
    bool m_systemsSorted = false;
    std::unordered_map<std::uint32_t, std::vector<EntityID>> m_children;  // parent slot -> children

    // Working state kept between calls so hot paths do not allocate.
    std::vector<ComponentInfo> m_scratchComponents;
    std::vector<std::max_align_t> m_valueCopy;  // value being added, copied out of the columns
    std::vector<EntityID> m_walkStack;
    std::vector<std::uint32_t> m_walkStamps;  // per slot: last walk that visited it
    std::uint32_t m_walkEpoch = 0;
    bool m_runningSystems = false;
    std::vector<SystemDescriptor> m_pendingSystems;  // added while the systems ran
    std::vector<std::max_align_t> m_discard;         // sink for writes to dead ids
};

}  // namespace kavo::core
