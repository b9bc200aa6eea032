#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace orlith {

/// One step of the rewind history: where every unit was and who was alive.
struct HistoryFrame {
    float time = 0.0f;                // the match's elapsed time at that step
    std::vector<glm::vec3> positions;  // indexed like the units
    std::vector<std::uint32_t> alive;  // one bit per unit: bit i of word i / 32
};

}  // namespace orlith
