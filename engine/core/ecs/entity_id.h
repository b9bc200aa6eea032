#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace kavo {

/// Handle of one entity in a `core::World`: the slot index in the low 32 bits
/// and the slot's generation in the high 32 bits. Generations start at 1, so
/// the all-zero value is never issued and means "no entity" everywhere.
struct EntityID {
    std::uint32_t index = 0;       // slot in the world's slot table
    std::uint32_t generation = 0;  // 0 only for the null handle

    /// The handle as one 64-bit value: generation << 32 | index.
    [[nodiscard]] constexpr std::uint64_t ToU64() const {
        return (static_cast<std::uint64_t>(generation) << 32) | static_cast<std::uint64_t>(index);
    }
    [[nodiscard]] static constexpr EntityID FromU64(std::uint64_t value) {
        return EntityID{static_cast<std::uint32_t>(value & 0xFFFFFFFFu), static_cast<std::uint32_t>(value >> 32)};
    }
    /// True for the null handle; only the generation half decides.
    [[nodiscard]] constexpr bool IsNull() const { return generation == 0; }

    friend constexpr bool operator==(const EntityID&, const EntityID&) = default;
};

/// Live entities in a world past which scripts, Lua and visual graphs alike,
/// create no more: the world's memory is under no script heap's limit.
inline constexpr std::uint32_t kMaxScriptedWorldEntities = 1'000'000;

/// The null handle (no parent, no entity).
inline constexpr EntityID kNullEntity{};

static_assert(sizeof(EntityID) == 8 && std::is_trivially_copyable_v<EntityID>);

}  // namespace kavo

template <>
struct std::hash<kavo::EntityID> {
    std::size_t operator()(const kavo::EntityID& id) const noexcept { return std::hash<std::uint64_t>{}(id.ToU64()); }
};
