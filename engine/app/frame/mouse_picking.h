#pragma once

#include <optional>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/app/frame/last_camera.h"

namespace kavo::app {

/// The mouse position (window pixels) relative to the last rendered view's
/// origin; (-1, -1) while no view was rendered (always when headless).
[[nodiscard]] glm::vec2 MouseInView(const LastCamera& view, glm::vec2 mouse);

/// Where the ray under the mouse (window pixels) meets the horizontal plane
/// y = height: the mouse in normalised device coordinates (no flip of y),
/// unprojected at depth 0 and 1 through the inverse view-projection. Nothing
/// without a valid view of positive size, for a degenerate unprojection, a
/// ray parallel to the plane, or a plane behind the near point.
[[nodiscard]] std::optional<glm::vec3> MouseToWorld(const LastCamera& view, glm::vec2 mouse, float height);

}  // namespace kavo::app
