#pragma once

#include <cstdint>

namespace kavo::pal {

/// Gives the calling thread its own alternate signal stack, so a handler for
/// a fault can still run when the thread's stack is exhausted (a stack
/// overflow). Every thread the engine starts calls it first; a second call on
/// the same thread does nothing. The stack is released when the thread ends.
void EnsureSignalStack();

/// The calling thread's stack as recorded by `EnsureSignalStack` (all zero on
/// a thread that never called it). Reading it is safe inside a signal handler.
struct ThreadStackBounds {
    std::uintptr_t low = 0;    // lowest usable address of the stack
    std::uintptr_t high = 0;   // one past the highest address
    std::uintptr_t guard = 0;  // bytes of the guard area below `low`
};
[[nodiscard]] ThreadStackBounds GetThreadStackBounds();

}  // namespace kavo::pal
