#include "engine/rhi/private/probes/probe_capture_views.h"

#include <array>

#include <glm/geometric.hpp>

namespace kavo::rhi {

glm::mat4 MakeProbeCaptureProjection() {
    glm::mat4 p(0.0f);
    p[0][0] = 1.0f;
    p[1][1] = -1.0f;
    p[2][2] = 500.0f / 499.9f;
    p[2][3] = 1.0f;
    p[3][2] = -50.0f / 499.9f;
    return p;
}

ProbeFaceAxes GetProbeFaceAxes(std::uint32_t face) {
    // The ups are those that put texel (0, 0) of each face where the cube
    // sampler looks for it (+X: direction (1, 1, 1)) through this left-handed
    // view and the y-flipped projection. The ups of a y-up right-handed
    // capture would turn every face by 180 degrees here, and reflections
    // would show the ground above the horizon.
    static constexpr std::array<ProbeFaceAxes, 6> kFaces = {{
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
        {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
        {{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
    }};
    return kFaces[face % 6];
}

glm::mat4 MakeProbeFaceView(std::uint32_t face, const glm::vec3& eye) {
    const ProbeFaceAxes axes = GetProbeFaceAxes(face);
    const glm::vec3 f = glm::normalize(axes.direction);
    const glm::vec3 s = glm::normalize(glm::cross(axes.up, f));
    const glm::vec3 u = glm::cross(f, s);
    glm::mat4 view(1.0f);
    view[0][0] = s.x;
    view[1][0] = s.y;
    view[2][0] = s.z;
    view[0][1] = u.x;
    view[1][1] = u.y;
    view[2][1] = u.z;
    view[0][2] = f.x;
    view[1][2] = f.y;
    view[2][2] = f.z;
    view[3][0] = -glm::dot(s, eye);
    view[3][1] = -glm::dot(u, eye);
    view[3][2] = -glm::dot(f, eye);
    return view;
}

}  // namespace kavo::rhi
