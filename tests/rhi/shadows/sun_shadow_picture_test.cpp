// Sun shadows as the engine's camera sees them, checked against a CPU ray
// cast toward the sun: a cube on the ground under a high and a low sun, and
// a tall box far enough away that only a far cascade holds it.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/formats/image_decoder.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

struct Box {
    glm::vec3 lo;
    glm::vec3 hi;
};

/// Distance along the ray to the box, if the ray meets it ahead.
std::optional<float> HitBox(const glm::vec3& origin, const glm::vec3& dir, const Box& box) {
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

class SunShadowPictureTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        windowWidth = kWidth;
        windowHeight = kHeight;
        WindowedRendererTest::SetUp();
        renderer->SetShadowMapResolution(2048);
        ASSERT_TRUE(InitializeRenderer());
    }

    /// Adds a box entity (the built-in unit cube scaled) and returns its bounds.
    Box AddBox(const glm::vec3& centre, const glm::vec3& size) {
        const EntityID e = world.CreateEntity();
        Transform t;
        t.position = centre;
        t.scale = size;
        world.AddComponent(e, t);
        world.AddComponent(e, core::MeshComponent{0, 0, true, false});
        return {centre - size * 0.5f, centre + size * 0.5f};
    }

    /// Three frames from eye to target with the engine's projection; the
    /// capture of the last one as RGBA bytes.
    std::vector<std::uint8_t> Render(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& sun,
                                     bool shadows) {
        viewProj = rhi::MakeCameraProjection(60.0f, kWidth, kHeight) *
                   glm::lookAtLH(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
        for (int frame = 0; frame < 3; ++frame) {
            renderer->BeginFrame();
            EXPECT_TRUE(renderer->IsFrameBegun());
            renderer->sunDirection = sun;
            renderer->sunColor = glm::vec3(1.0f);
            renderer->sunIntensity = 3.0f;
            renderer->sunCastsShadows = shadows;
            renderer->DrawScene(world, viewProj, eye, kNullEntity);
            if (frame == 2) {
                renderer->RequestSwapchainCapture();
            }
            renderer->EndFrame();
        }
        const std::string path = (dir.Path() / "shot.png").string();
        if (!renderer->CaptureSwapchainToPNG(path)) {
            ADD_FAILURE() << "capture failed";
            return {};
        }
        int w = 0;
        int h = 0;
        int channels = 0;
        std::uint8_t* pixels = rhi::DecodeImageRGBA(path, &w, &h, &channels);
        if (pixels == nullptr || w != kWidth || h != kHeight) {
            ADD_FAILURE() << "capture unreadable or of another size";
            std::free(pixels);
            return {};
        }
        std::vector<std::uint8_t> rgba(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
        std::free(pixels);
        return rgba;
    }

    /// The camera ray through a pixel's centre (Vulkan's y-down framebuffer).
    void PixelRay(int x, int y, glm::vec3& origin, glm::vec3& dir) const {
        const glm::mat4 inverse = glm::inverse(viewProj);
        const float nx = (static_cast<float>(x) + 0.5f) / kWidth * 2.0f - 1.0f;
        const float ny = (static_cast<float>(y) + 0.5f) / kHeight * 2.0f - 1.0f;
        glm::vec4 nearPoint = inverse * glm::vec4(nx, ny, 0.0f, 1.0f);
        glm::vec4 farPoint = inverse * glm::vec4(nx, ny, 1.0f, 1.0f);
        origin = glm::vec3(nearPoint) / nearPoint.w;
        dir = glm::normalize(glm::vec3(farPoint) / farPoint.w - origin);
    }

    glm::ivec2 PixelOf(const glm::vec3& point) const {
        const glm::vec4 clip = viewProj * glm::vec4(point, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {static_cast<int>((ndc.x * 0.5f + 0.5f) * kWidth), static_cast<int>((ndc.y * 0.5f + 0.5f) * kHeight)};
    }

    core::World world;
    glm::mat4 viewProj{1.0f};
    TempDir dir;
};

int Luma(const std::vector<std::uint8_t>& rgba, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 4;
    return rgba[at] + rgba[at + 1] + rgba[at + 2];
}

/// Shadowed: the sun's direct light is gone, so the pixel is clearly darker
/// than without shadows (lit pixels differ by at most 2 per channel).
bool Shadowed(const std::vector<std::uint8_t>& on, const std::vector<std::uint8_t>& off, int x, int y) {
    return Luma(off, x, y) - Luma(on, x, y) > 12;
}

int MaxChannelDelta(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 4;
    int d = 0;
    for (int c = 0; c < 3; ++c) {
        d = std::max(d, std::abs(int(a[at + c]) - int(b[at + c])));
    }
    return d;
}

TEST_F(SunShadowPictureTest, GroundShadowMatchesARayCastTowardTheSun) {
    // The engine's own 100 x 100 ground at y = 0 is the only ground.
    const Box cube = AddBox(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(2.0f));
    const glm::vec3 eye(0.0f, 5.0f, -7.0f);
    const glm::vec3 target(-1.0f, 0.0f, 0.0f);
    struct Sun {
        const char* name;
        glm::vec3 direction;
    };
    for (const Sun& sun : {Sun{"high", glm::vec3(0.7f, 1.0f, 0.1f)}, Sun{"low", glm::vec3(1.0f, 0.35f, 0.25f)}}) {
        SCOPED_TRACE(sun.name);
        const std::vector<std::uint8_t> off = Render(eye, target, sun.direction, false);
        const std::vector<std::uint8_t> on = Render(eye, target, sun.direction, true);
        ASSERT_FALSE(off.empty());
        ASSERT_FALSE(on.empty());

        // CPU truth per pixel: -1 not open ground, 0 lit, 1 shadowed.
        std::vector<int> truth(static_cast<std::size_t>(kWidth) * kHeight, -1);
        const glm::vec3 toSun = glm::normalize(sun.direction);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                glm::vec3 origin;
                glm::vec3 ray;
                PixelRay(x, y, origin, ray);
                if (ray.y >= -1e-4f) {
                    continue;  // sky
                }
                const float tGround = -origin.y / ray.y;
                const glm::vec3 ground = origin + ray * tGround;
                if (std::abs(ground.x) > 49.0f || std::abs(ground.z) > 49.0f) {
                    continue;
                }
                const std::optional<float> tCube = HitBox(origin, ray, cube);
                if (tCube && *tCube < tGround) {
                    continue;  // the cube itself
                }
                truth[static_cast<std::size_t>(y) * kWidth + x] =
                    HitBox(ground + toSun * 1e-3f, toSun, cube).has_value() ? 1 : 0;
            }
        }
        // Only pixels whose whole neighbourhood is open ground of one state.
        constexpr int kMargin = 3;
        int compared = 0;
        int agree = 0;
        int shadowed = 0;
        int litCompared = 0;
        int litSame = 0;
        for (int y = kMargin; y < kHeight - kMargin; ++y) {
            for (int x = kMargin; x < kWidth - kMargin; ++x) {
                const int state = truth[static_cast<std::size_t>(y) * kWidth + x];
                if (state < 0) {
                    continue;
                }
                bool uniform = true;
                for (int dy = -kMargin; dy <= kMargin && uniform; ++dy) {
                    for (int dx = -kMargin; dx <= kMargin && uniform; ++dx) {
                        uniform = truth[static_cast<std::size_t>(y + dy) * kWidth + x + dx] == state;
                    }
                }
                if (!uniform) {
                    continue;
                }
                ++compared;
                shadowed += state;
                const bool gpuShadowed = Shadowed(on, off, x, y);
                agree += gpuShadowed == (state == 1) ? 1 : 0;
                if (state == 0) {
                    ++litCompared;
                    litSame += MaxChannelDelta(on, off, x, y) <= 2 ? 1 : 0;
                }
            }
        }
        ASSERT_GT(shadowed, 50) << "the cube's shadow must be in view";
        ASSERT_GT(litCompared, 1000);
        EXPECT_GE(agree, compared * 98 / 100) << agree << " of " << compared << " ground pixels agree";
        EXPECT_EQ(litSame, litCompared) << "lit ground must not change when shadows are switched on";
    }
}

TEST_F(SunShadowPictureTest, ABoxAHundredAndFiftyMetresAwayStillCastsAShadow) {
    renderer->settings.groundPlane = false;  // the world's ground reaches further
    const EntityID ground = world.CreateEntity();
    Transform t;
    t.scale = glm::vec3(600.0f, 1.0f, 600.0f);
    world.AddComponent(ground, t);
    world.AddComponent(ground, core::MeshComponent{1, 0, true, false});
    (void)AddBox(glm::vec3(0.0f, 10.0f, 150.0f), glm::vec3(20.0f));

    // About 150 m from the box, looking down on it and its shadow.
    const glm::vec3 eye(0.0f, 100.0f, 40.0f);
    const glm::vec3 target(0.0f, 0.0f, 150.0f);
    const glm::vec3 sun(1.0f, 0.5f, 0.0f);
    const std::vector<std::uint8_t> off = Render(eye, target, sun, false);
    const std::vector<std::uint8_t> on = Render(eye, target, sun, true);
    ASSERT_FALSE(on.empty());
    ASSERT_FALSE(off.empty());
    // Both points lie beyond the first cascade's 63 m (view depth ~150 m).
    const glm::ivec2 shade = PixelOf(glm::vec3(-30.0f, 0.0f, 150.0f));
    const glm::ivec2 sunSide = PixelOf(glm::vec3(30.0f, 0.0f, 150.0f));
    for (const glm::ivec2& p : {shade, sunSide}) {
        ASSERT_GE(p.x, 0);
        ASSERT_LT(p.x, kWidth);
        ASSERT_GE(p.y, 0);
        ASSERT_LT(p.y, kHeight);
    }
    EXPECT_TRUE(Shadowed(on, off, shade.x, shade.y)) << Luma(on, shade.x, shade.y) << " vs " << Luma(off, shade.x, shade.y);
    EXPECT_LE(MaxChannelDelta(on, off, sunSide.x, sunSide.y), 2);
}

}  // namespace
}  // namespace kavo::test
