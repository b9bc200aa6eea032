#pragma once

#include <glm/vec3.hpp>

namespace kavo::audio {

/// A point or direction of the engine's left-handed world (x right, y up,
/// z forward) in OpenAL's right-handed space (x right, y up, z backward).
/// Mirroring z changes the handedness and keeps left and right where the
/// camera sees them; every position and orientation handed to OpenAL goes
/// through here, so listener and sources always share one space.
[[nodiscard]] inline glm::vec3 ToAlSpace(const glm::vec3& v) { return {v.x, v.y, -v.z}; }

}  // namespace kavo::audio
