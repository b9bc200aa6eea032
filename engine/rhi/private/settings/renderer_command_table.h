#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace kavo::rhi {

/// The renderer's r.* commands that the TAA targets register (and every
/// resize registers again), in registration order. A name whose family is
/// not built yet has no command and is skipped; each family that arrives
/// fills its names in here at their places, so the order never changes.
[[nodiscard]] std::span<const std::string_view> RendererCommandTable();

/// The name's place in the table; the table's size for a name it lacks.
[[nodiscard]] std::size_t RendererCommandTableIndex(std::string_view name);

}  // namespace kavo::rhi
