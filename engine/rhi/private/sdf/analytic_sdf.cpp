/*
 * Evaluates closed-form signed distances to origin-centred primitives picked by type number, the
 * cube and plane sharing one box formula.
 */
#include "engine/rhi/private/sdf/analytic_sdf.h"

#include <algorithm>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

namespace kavo::rhi {

float BoxSDF(const glm::vec3& p, const glm::vec3& halfExtents) {
    const glm::vec3 q = glm::abs(p) - halfExtents;
    // At most one term is non-zero: the length outside, the largest (negative) component inside.
    // With half extents 0.5, p = (0.8, 0.9, 0) gives q = (0.3, 0.4, -0.5) and 0.5; the origin
    // gives -0.5.
    return glm::length(glm::max(q, glm::vec3(0.0f))) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
}

float AnalyticSDF(std::uint32_t type, const glm::vec3& p) {
    switch (type) {
        case kSdfCube:
            return BoxSDF(p, glm::vec3(0.5f, 0.5f, 0.5f));
        case kSdfPlane:
            return BoxSDF(p, glm::vec3(0.5f, 0.01f, 0.5f));
        case kSdfSphere:
            return glm::length(p) - 0.5f;
        case kSdfCylinder: {
            // The same box formula in 2D, over distance from the y axis and height.
            const glm::vec2 d(glm::length(glm::vec2(p.x, p.z)) - 0.5f, std::abs(p.y) - 0.5f);
            return glm::length(glm::max(d, glm::vec2(0.0f))) + std::min(std::max(d.x, d.y), 0.0f);
        }
        default:
            // Zero is also a surface point's distance, so the result alone cannot reveal an
            // unknown type.
            return 0.0f;
    }
}

std::string_view AnalyticSDFName(std::uint32_t type) {
    switch (type) {
        case kSdfCube:
            return "cube";
        case kSdfPlane:
            return "plane";
        case kSdfSphere:
            return "sphere";
        case kSdfCylinder:
            return "cylinder";
        default:
            return "?";
    }
}

}  // namespace kavo::rhi
