#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/core/ecs/component_type_id.h"

namespace kavo::core {

/// Describes one component type inside an archetype. Columns are plain byte
/// arrays with one element every `size` bytes; `alignment` is recorded with the
/// type but storage relies on `size` being a multiple of it.
struct ComponentInfo {
    std::uint32_t typeId = 0;  // ComponentTypeId of the type
    std::size_t size = 0;      // bytes per element
    std::size_t alignment = 0;
};

/// The ComponentInfo of T. Components are copied and zero-filled as bytes, so T
/// must be trivially copyable; the column buffers come from operator new, so
/// its alignment must not exceed the default new alignment.
template <typename T>
ComponentInfo MakeComponentInfo() {
    using U = std::remove_cvref_t<T>;
    static_assert(std::is_trivially_copyable_v<U>, "components are copied byte by byte");
    static_assert(alignof(U) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "column storage is only new-aligned");
    return ComponentInfo{ComponentTypeId<U>(), sizeof(U), alignof(U)};
}

}  // namespace kavo::core
