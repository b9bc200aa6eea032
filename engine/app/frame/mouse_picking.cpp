/*
 * Maps a mouse position through the last rendered camera, either to pixels relative to the view or
 * to a point on a horizontal plane. Both functions only read the LastCamera they are given, and
 * neither returns a usable position while its valid flag is false.
 */
#include "engine/app/frame/mouse_picking.h"

#include <cmath>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kavo::app {

glm::vec2 MouseInView(const LastCamera& view, glm::vec2 mouse) {
    if (!view.valid) {
        return {-1.0f, -1.0f};
    }
    return mouse - glm::vec2(view.viewport.x, view.viewport.y);
}

std::optional<glm::vec3> MouseToWorld(const LastCamera& view, glm::vec2 mouse, float height) {
    const float width = view.viewport.z;
    const float tall = view.viewport.w;
    if (!view.valid || !(width > 0.0f) || !(tall > 0.0f)) {
        return std::nullopt;
    }
    // For a viewport that starts at x 100 and is 800 wide, mouse x 300 gives 2 * 200 / 800 - 1 =
    // -0.5.
    const float x = 2.0f * (mouse.x - view.viewport.x) / width - 1.0f;
    const float y = 2.0f * (mouse.y - view.viewport.y) / tall - 1.0f;
    const glm::mat4 inverse = glm::inverse(view.viewProjection);
    const glm::vec4 nearH = inverse * glm::vec4(x, y, 0.0f, 1.0f);
    const glm::vec4 farH = inverse * glm::vec4(x, y, 1.0f, 1.0f);
    // NaN fails these tests too, so a singular matrix never yields a point.
    if (!(std::abs(nearH.w) >= 1e-8f) || !(std::abs(farH.w) >= 1e-8f)) {
        return std::nullopt;
    }
    const glm::vec3 nearPoint = glm::vec3(nearH) / nearH.w;
    const glm::vec3 farPoint = glm::vec3(farH) / farH.w;
    const float d = farPoint.y - nearPoint.y;
    if (!(std::abs(d) >= 1e-6f)) {
        return std::nullopt;
    }
    // t is 0 at the near point and 1 at the far one, with no upper limit, so a plane beyond the
    // far point still gives a hit. From near y 10 to far y -10, height 0 gives t = 0.5.
    const float t = (height - nearPoint.y) / d;
    if (!(t >= 0.0f)) {
        return std::nullopt;
    }
    glm::vec3 point = nearPoint + t * (farPoint - nearPoint);
    point.y = height;  // exact, whatever the rounding of the line above
    return point;
}

}  // namespace kavo::app
