#pragma once

#include <cstdint>
#include <type_traits>

namespace kavo::core {

namespace detail {
/// Takes the next id from the process-wide atomic counter (starts at 0).
std::uint32_t NextComponentTypeId();

template <typename T>
std::uint32_t ComponentTypeIdOf() {
    // A function-local static is initialised exactly once, even when several
    // threads ask for the same type's id at the same time.
    static const std::uint32_t id = NextComponentTypeId();
    return id;
}
}  // namespace detail

/// The process-wide id of component type T, handed out on first use in the
/// order types are first asked for. Stable for one run only: never store it in
/// a file. Safe to call from any thread. `const T` and `T&` share T's id.
template <typename T>
std::uint32_t ComponentTypeId() {
    return detail::ComponentTypeIdOf<std::remove_cvref_t<T>>();
}

}  // namespace kavo::core
