#pragma once

#include <vector>

#include <glm/vec3.hpp>

namespace orlith {

/// One received state of every unit, kept for drawing the other units a
/// little in the past.
struct RemoteFrame {
    float time = 0.0f;  // the server's elapsed match time of the state, s
    std::vector<glm::vec3> positions;  // one per unit
    std::vector<float> yaws;           // rad
    std::vector<bool> alive;
};

}  // namespace orlith
