#pragma once

namespace kavo::physics {

/// Masks every floating-point exception on the calling thread, so the
/// simulation's divisions by tiny numbers yield infinities instead of traps.
/// Left masked afterwards.
void MaskFloatingPointExceptions();

}  // namespace kavo::physics
