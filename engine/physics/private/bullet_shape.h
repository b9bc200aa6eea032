#pragma once

#include <memory>

#include <btBulletCollisionCommon.h>
#include <glm/vec3.hpp>

namespace kavo::physics {

/// A shape as Bullet holds it. Bullet places bodies at their centre of mass,
/// so a shape whose centre of mass is not its origin (a hull of points away
/// from the origin) is stored shifted, with the offset kept here.
class Shape {
public:
    std::unique_ptr<btCollisionShape> collision;
    glm::vec3 centerOfMass{0.0f, 0.0f, 0.0f};  // in the shape's own coordinates
    float volume = 0.0f;                         // cubic metres
};

}  // namespace kavo::physics
