#include "engine/core/ecs/component_type_id.h"

#include <atomic>

namespace kavo::core::detail {

namespace {
// Constant-initialised, so ids taken during static initialisation are safe.
constinit std::atomic<std::uint32_t> g_nextComponentTypeId{0};
}  // namespace

std::uint32_t NextComponentTypeId() {
    return g_nextComponentTypeId.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kavo::core::detail
