#pragma once

#include <cstdint>

namespace kavo::physics {

/// How a body moves: never, only where it is put, or under forces.
enum class EMotionType : std::uint8_t {
    Static,
    Kinematic,
    Dynamic,
};

/// Whether an operation wakes the body up.
enum class EActivation : std::uint8_t {
    Activate,
    DontActivate,
};

/// The motion type a description's byte stands for: 0 static, 1 kinematic,
/// every other value dynamic.
[[nodiscard]] constexpr EMotionType MotionTypeFromByte(std::uint8_t value) {
    return value == 0 ? EMotionType::Static : value == 1 ? EMotionType::Kinematic : EMotionType::Dynamic;
}

}  // namespace kavo::physics
