#pragma once

#include <glm/mat4x4.hpp>

namespace kavo::rhi {

/// Near and far planes of the engine's camera, metres.
inline constexpr float kCameraNear = 0.1f;
inline constexpr float kCameraFar = 500.0f;

/// The one camera projection of the engine: left-handed, depth 0..1 from
/// kCameraNear to kCameraFar, y flipped for Vulkan's y-down framebuffer.
/// Columns: (1 / (f w / h), 0, 0, 0), (0, -1 / f, 0, 0), (0, 0, 1.0002, 1),
/// (0, 0, -0.10002, 0) with f = tan(fov / 2). Clip w is therefore the view
/// depth in metres, which the scene shader's cascade choice relies on. The
/// main loop, the render-test harness, the camera rig and the picture tests
/// all build their view-projection from it; the renderer's cascade fitting
/// assumes it (60 degrees).
/// fieldOfViewDegrees: vertical field of view; width, height: the viewport in
/// pixels (any positive unit, only the ratio matters).
[[nodiscard]] glm::mat4 MakeCameraProjection(float fieldOfViewDegrees, float width, float height);

}  // namespace kavo::rhi
