#pragma once

#include <cstdint>

namespace kavo::physics {

/// A body's id: the slot index in the low 24 bits, a sequence number that
/// changes each time the slot is reused in the high 8 bits. Ids are handed
/// out from 0; an id whose slot was freed or reused names no body.
using BodyID = std::uint32_t;

/// The id that names no body.
inline constexpr BodyID kInvalidBodyId = 0xFFFFFFFFu;

}  // namespace kavo::physics
