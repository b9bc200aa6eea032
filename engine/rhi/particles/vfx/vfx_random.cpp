/*
 * Picks a point of a box axis by axis; one flat in y costs two draws, not three.
 */
#include "engine/rhi/particles/vfx/vfx_random.h"

namespace kavo::rhi {

glm::vec3 RandomInBox(std::mt19937& generator, const glm::vec3& min, const glm::vec3& max) {
    glm::vec3 result = min;
    for (int axis = 0; axis < 3; ++axis) {
        if (max[axis] > min[axis]) {
            result[axis] = min[axis] + VFXUniform(generator) * (max[axis] - min[axis]);
        }
    }
    return result;
}

}  // namespace kavo::rhi
