/*
 * Evaluates a keyed gradient: t outside the keys takes an end value, otherwise the first pair of
 * keys around t is blended.
 */
#include "engine/rhi/particles/vfx/vfx_gradient.h"

#include <algorithm>
#include <cstddef>

namespace kavo::rhi {

glm::vec4 EvaluateGradient(const std::vector<float>& keys, const std::vector<glm::vec4>& values, float t) {
    const std::size_t n = std::min(keys.size(), values.size());
    if (values.empty() || n == 0) {
        return glm::vec4(1.0f);
    }
    if (n == 1 || t <= keys[0]) {
        return values[0];
    }
    if (t >= keys[n - 1]) {
        return values[n - 1];
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (keys[i] <= t && t <= keys[i + 1]) {
            const float span = keys[i + 1] - keys[i];
            // Keys 0.2 and 0.6 with t = 0.3 give f = 0.25.
            const float f = span > 1e-6f ? (t - keys[i]) / span : 0.0f;
            return values[i] + (values[i + 1] - values[i]) * f;
        }
    }
    // A NaN t also ends here, since it fails every comparison above.
    return values[n - 1];
}

}  // namespace kavo::rhi
