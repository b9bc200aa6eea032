#pragma once

#include <glm/vec3.hpp>

namespace kavo::gameplay {

/// A blast that damages the nodes around its centre: full damage at the
/// centre, falling off linearly to nothing at the radius.
struct ShatterBlast {
    glm::vec3 centre{0.0f};
    float damage = 0.0f;
    float radius = 0.0f;  // metres
};

}  // namespace kavo::gameplay
