#pragma once

#include <vector>

#include <glm/vec3.hpp>

namespace kavo::physics {

/// One piece of debris: a box relative to the broken object's centre.
struct FractureFragment {
    glm::vec3 position{0.0f};     // relative to the object's centre
    glm::vec3 halfExtents{0.0f};  // of the fragment's box
    float mass = 0.0f;            // kg
    glm::vec3 velocity{0.0f};     // m/s launch velocity
};

/// What one request produced.
struct FractureResult {
    std::vector<FractureFragment> fragments;
    glm::vec3 impactPoint{0.0f};   // as the caller gave it
    glm::vec3 impactNormal{0.0f};  // as the caller gave it
    float totalMass = 0.0f;        // requested count x fragment mass, whatever the pattern made
};

}  // namespace kavo::physics
