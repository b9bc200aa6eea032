#pragma once

// What the windowed shadow-picture tests share: a 160 x 120 window, box
// entities made of the built-in cube, frames under a sun and their captured
// picture, the camera ray through a pixel and a ray-box hit for the CPU's
// reference ray cast, and the picture's brightness per pixel.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {

/// The shadow pictures' size: large enough for the ray cast's comparison to
/// have whole neighbourhoods of one state on the ground.
inline constexpr int kShadowPictureWidth = 160;
inline constexpr int kShadowPictureHeight = 120;

struct Box {
    glm::vec3 lo;
    glm::vec3 hi;
};

/// Distance along the ray to the box, if the ray meets it ahead.
inline std::optional<float> HitBox(const glm::vec3& origin, const glm::vec3& dir, const Box& box) {
    float tmin = 0.0f;
    float tmax = 1e30f;
    for (int a = 0; a < 3; ++a) {
        if (std::abs(dir[a]) < 1e-9f) {
            if (origin[a] < box.lo[a] || origin[a] > box.hi[a]) {
                return std::nullopt;
            }
            continue;
        }
        float t0 = (box.lo[a] - origin[a]) / dir[a];
        float t1 = (box.hi[a] - origin[a]) / dir[a];
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        tmin = std::max(tmin, t0);
        tmax = std::min(tmax, t1);
        if (tmin > tmax) {
            return std::nullopt;
        }
    }
    return tmin;
}

using Picture = std::vector<std::uint8_t>;

/// Sum of a shadow picture's red, green and blue at one pixel.
inline int Luma(const Picture& rgba, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * kShadowPictureWidth + x) * 4;
    return rgba[at] + rgba[at + 1] + rgba[at + 2];
}

/// The largest difference of one colour channel between two shadow pictures
/// at one pixel.
inline int MaxChannelDelta(const Picture& a, const Picture& b, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * kShadowPictureWidth + x) * 4;
    int d = 0;
    for (int c = 0; c < 3; ++c) {
        d = std::max(d, std::abs(int(a[at + c]) - int(b[at + c])));
    }
    return d;
}

/// Whether the whole neighbourhood of a pixel (`margin` pixels each way) has
/// its state in a per-pixel truth of the shadow picture's size.
inline bool UniformAround(const std::vector<int>& truth, int x, int y, int margin) {
    const int state = truth[static_cast<std::size_t>(y) * kShadowPictureWidth + x];
    bool uniform = true;
    for (int dy = -margin; dy <= margin && uniform; ++dy) {
        for (int dx = -margin; dx <= margin && uniform; ++dx) {
            uniform = truth[static_cast<std::size_t>(y + dy) * kShadowPictureWidth + x + dx] == state;
        }
    }
    return uniform;
}

class ShadowPictureTest : public WindowedRendererTest {
protected:
    /// Sizes the window; the renderer is left uninitialised.
    void SetUp() override {
        windowWidth = kShadowPictureWidth;
        windowHeight = kShadowPictureHeight;
        WindowedRendererTest::SetUp();
    }

    /// Adds a box entity (the built-in unit cube scaled) and returns its bounds.
    Box AddBox(const glm::vec3& centre, const glm::vec3& size) {
        AddScaledMeshEntity(world, centre, size, core::MeshComponent{0, 0, true, false});
        return {centre - size * 0.5f, centre + size * 0.5f};
    }

    /// The camera ray through a pixel's centre (Vulkan's y-down framebuffer).
    void PixelRay(int x, int y, glm::vec3& origin, glm::vec3& dir) const {
        const glm::mat4 inverse = glm::inverse(viewProj);
        const float nx = (static_cast<float>(x) + 0.5f) / kShadowPictureWidth * 2.0f - 1.0f;
        const float ny = (static_cast<float>(y) + 0.5f) / kShadowPictureHeight * 2.0f - 1.0f;
        const glm::vec4 nearPoint = inverse * glm::vec4(nx, ny, 0.0f, 1.0f);
        const glm::vec4 farPoint = inverse * glm::vec4(nx, ny, 1.0f, 1.0f);
        origin = glm::vec3(nearPoint) / nearPoint.w;
        dir = glm::normalize(glm::vec3(farPoint) / farPoint.w - origin);
    }

    /// `frames` frames from eye to target with the engine's projection, lit
    /// by a white sun of intensity 3 from `sun`; the capture of the last one.
    Picture RenderSunPicture(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& sun, bool shadows,
                             int frames) {
        viewProj = rhi::MakeCameraProjection(60.0f, kShadowPictureWidth, kShadowPictureHeight) *
                   glm::lookAtLH(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
        for (int frame = 0; frame < frames; ++frame) {
            renderer->BeginFrame();
            EXPECT_TRUE(renderer->IsFrameBegun());
            renderer->sunDirection = sun;
            renderer->sunColor = glm::vec3(1.0f);
            renderer->sunIntensity = 3.0f;
            renderer->sunCastsShadows = shadows;
            renderer->DrawScene(world, viewProj, eye, kNullEntity);
            if (frame == frames - 1) {
                renderer->RequestSwapchainCapture();
            }
            renderer->EndFrame();
        }
        return ReadCapture();
    }

    /// The CPU's truth per pixel: -1 where the camera ray meets no ground
    /// (the plane y = 0) that `counted` accepts, or meets `cube` first;
    /// otherwise `state` of the ground point, which `ground` (when given)
    /// gets too.
    std::vector<int> GroundRayCast(const Box& cube, const std::function<bool(const glm::vec3&)>& counted,
                                   const std::function<int(const glm::vec3&)>& state,
                                   std::vector<glm::vec3>* ground = nullptr) const {
        std::vector<int> truth(static_cast<std::size_t>(kShadowPictureWidth) * kShadowPictureHeight, -1);
        if (ground != nullptr) {
            ground->assign(truth.size(), glm::vec3(0.0f));
        }
        for (int y = 0; y < kShadowPictureHeight; ++y) {
            for (int x = 0; x < kShadowPictureWidth; ++x) {
                glm::vec3 origin;
                glm::vec3 ray;
                PixelRay(x, y, origin, ray);
                if (ray.y >= -1e-4f) {
                    continue;  // sky
                }
                const float tGround = -origin.y / ray.y;
                const glm::vec3 g = origin + ray * tGround;
                if (!counted(g)) {
                    continue;
                }
                const std::optional<float> tCube = HitBox(origin, ray, cube);
                if (tCube && *tCube < tGround) {
                    continue;  // the cube itself
                }
                const std::size_t at = static_cast<std::size_t>(y) * kShadowPictureWidth + x;
                truth[at] = state(g);
                if (ground != nullptr) {
                    (*ground)[at] = g;
                }
            }
        }
        return truth;
    }

    /// The truth under a sun from `sun`: 1 where the ray from the ground
    /// point toward it meets the cube, else 0.
    std::vector<int> SunRayCast(const Box& cube, const glm::vec3& sun,
                                const std::function<bool(const glm::vec3&)>& counted) const {
        const glm::vec3 toSun = glm::normalize(sun);
        return GroundRayCast(cube, counted, [&](const glm::vec3& ground) {
            return HitBox(ground + toSun * 1e-3f, toSun, cube).has_value() ? 1 : 0;
        });
    }

    /// The capture the last frame requested, as RGBA bytes.
    Picture ReadCapture() { return ReadSwapchainCapture((dir.Path() / "shot.png").string()); }

    core::World world;
    glm::mat4 viewProj{1.0f};
    TempDir dir;
};

}  // namespace kavo::test
