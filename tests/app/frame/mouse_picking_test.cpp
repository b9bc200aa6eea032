// The mouse in the last rendered view: its position in the viewport and the
// point on a horizontal plane under it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/app/frame/mouse_picking.h"
#include "engine/rhi/camera_projection.h"

namespace kavo::app {
namespace {

// The view a frame records: the engine's projection and a left-handed look-at,
// drawn into a viewport that does not start at the window's corner.
LastCamera ViewFrom(const glm::vec3& eye, const glm::vec3& target) {
    LastCamera view;
    view.viewport = {100.0f, 50.0f, 800.0f, 600.0f};
    view.viewProjection =
        rhi::MakeCameraProjection(60.0f, 800.0f, 600.0f) * glm::lookAtLH(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
    view.valid = true;
    return view;
}

// Where a world point is drawn, in window pixels, by the same mapping the
// picking inverts (device y not flipped).
glm::vec2 PixelOf(const LastCamera& view, const glm::vec3& point) {
    const glm::vec4 clip = view.viewProjection * glm::vec4(point, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return glm::vec2(view.viewport.x, view.viewport.y) +
           (ndc + 1.0f) * 0.5f * glm::vec2(view.viewport.z, view.viewport.w);
}

TEST(MousePickingTest, TheMouseMeetsThePlaneWhereThePointUnderItWasDrawn) {
    const LastCamera view = ViewFrom({0.0f, 10.0f, -10.0f}, {0.0f, 0.0f, 0.0f});
    const glm::vec2 centre{500.0f, 350.0f};
    struct Case {
        const char* name;
        glm::vec2 mouse;
        float height;
        glm::vec3 hit;
    };
    const std::vector<Case> cases = {
        {"centre on the ground", centre, 0.0f, {0.0f, 0.0f, 0.0f}},
        {"centre on a raised plane", centre, 5.0f, {0.0f, 5.0f, -5.0f}},
        {"a point off the axis", PixelOf(view, {3.0f, 0.0f, 4.0f}), 0.0f, {3.0f, 0.0f, 4.0f}},
        {"a point below the plane of the target", PixelOf(view, {-2.0f, -1.0f, 1.0f}), -1.0f, {-2.0f, -1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        const std::optional<glm::vec3> hit = MouseToWorld(view, c.mouse, c.height);
        ASSERT_TRUE(hit.has_value()) << c.name;
        EXPECT_NEAR(hit->x, c.hit.x, 1e-3f) << c.name;
        EXPECT_EQ(hit->y, c.height) << c.name;
        EXPECT_NEAR(hit->z, c.hit.z, 1e-3f) << c.name;
    }
}

TEST(MousePickingTest, NoPointWithoutAViewAlongThePlaneOrBehindTheCamera) {
    LastCamera invalid = ViewFrom({0.0f, 10.0f, -10.0f}, {0.0f, 0.0f, 0.0f});
    invalid.valid = false;
    LastCamera flat = ViewFrom({0.0f, 10.0f, -10.0f}, {0.0f, 0.0f, 0.0f});
    flat.viewport.z = 0.0f;
    LastCamera singular = ViewFrom({0.0f, 10.0f, -10.0f}, {0.0f, 0.0f, 0.0f});
    singular.viewProjection = glm::mat4(0.0f);
    struct Case {
        const char* name;
        LastCamera view;
        float height;
    };
    const std::vector<Case> cases = {
        {"no rendered view", invalid, 0.0f},
        {"viewport without width", flat, 0.0f},
        {"singular matrix", singular, 0.0f},
        {"looking along the plane", ViewFrom({0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 10.0f}), 0.0f},
        {"plane behind the camera", ViewFrom({0.0f, 10.0f, -10.0f}, {0.0f, 0.0f, 0.0f}), 20.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MouseToWorld(c.view, {500.0f, 350.0f}, c.height), std::nullopt) << c.name;
    }
}

TEST(MousePickingTest, MousePositionIsRelativeToTheViewportOnlyOnceAViewWasRendered) {
    LastCamera view = ViewFrom({0.0f, 10.0f, -10.0f}, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(MouseInView(view, {150.0f, 80.0f}), glm::vec2(50.0f, 30.0f));
    view.valid = false;
    EXPECT_EQ(MouseInView(view, {150.0f, 80.0f}), glm::vec2(-1.0f, -1.0f));
}

}  // namespace
}  // namespace kavo::app
