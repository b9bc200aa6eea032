/*
 * Checks that six clipping planes taken from a matrix accept or reject axis-aligned boxes
 * correctly, and that transforming a box yields a new box around its moved corners. Plane normals
 * point inward: a point p is inside when dot(normal, p) + w is at least 0. Depth runs from 0 to 1,
 * so the near plane of the identity matrix is z = 0, not z = -1.
 */
#include "engine/core/math/frustum.h"

#include <gtest/gtest.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/constants.hpp>

#include "engine/core/math/aabb.h"

namespace kavo::core {
namespace {

void ExpectVec(const glm::vec4& actual, const glm::vec4& expected, const char* label) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << label << " component " << i;
    }
}

TEST(FrustumTest, IdentityPlanes) {
    const Frustum f = Frustum::FromMatrix(glm::mat4(1.0f));
    ExpectVec(f.planes[0], {1, 0, 0, 1}, "left");
    ExpectVec(f.planes[1], {-1, 0, 0, 1}, "right");
    ExpectVec(f.planes[2], {0, 1, 0, 1}, "bottom");
    ExpectVec(f.planes[3], {0, -1, 0, 1}, "top");
    ExpectVec(f.planes[4], {0, 0, 1, 0}, "near");
    ExpectVec(f.planes[5], {0, 0, -1, 1}, "far");
}

TEST(FrustumTest, IdentityFrustumAgainstBoxes) {
    const Frustum f = Frustum::FromMatrix(glm::mat4(1.0f));
    struct Case {
        const char* label;
        AABB box;
        bool visible;
    };
    // The left plane is x + 1 >= 0. A box whose largest x is -1 gives exactly 0 and counts as
    // visible, while -1.001 gives -0.001 and is rejected. The enclosing box has no corner inside
    // the volume, yet must still be visible.
    const Case cases[] = {
        {"unit box", {{0, 0, 0}, {1, 1, 1}}, true},
        {"far outside", {{2, 2, 2}, {3, 3, 3}}, false},
        {"touches left plane", {{-2, 0, 0.5f}, {-1, 0.5f, 0.6f}}, true},
        {"just left of it", {{-2, 0, 0.5f}, {-1.001f, 0.5f, 0.6f}}, false},
        {"straddles right", {{0.5f, -0.5f, 0.2f}, {5, 0.5f, 0.4f}}, true},
        {"behind near (z<0)", {{-0.5f, -0.5f, -2}, {0.5f, 0.5f, -0.1f}}, false},
        {"beyond far", {{-0.5f, -0.5f, 1.5f}, {0.5f, 0.5f, 3}}, false},
        {"encloses the volume", {{-10, -10, -10}, {10, 10, 10}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.IntersectsAABB(c.box), c.visible) << c.label;
    }
}

TEST(FrustumTest, PerspectiveCameraAgainstBoxes) {
    const glm::mat4 proj = glm::perspectiveRH_ZO(glm::radians(90.0f), 1.0f, 0.1f, 100.0f);
    const glm::mat4 view = glm::lookAtRH(glm::vec3(0, 0, 0), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
    const Frustum f = Frustum::FromMatrix(proj * view);
    for (const glm::vec4& plane : f.planes) {
        // Unit normals make each w a distance in world units, which the next two checks depend on.
        EXPECT_NEAR(glm::length(glm::vec3(plane)), 1.0f, 1e-5f);
    }
    EXPECT_NEAR(f.planes[4].w, -0.1f, 1e-5f);  // near plane at distance 0.1
    // Looser tolerance than for the near plane: the far plane comes from subtracting nearly equal
    // depth terms, about -1 and -1.001, which costs float precision.
    EXPECT_NEAR(f.planes[5].w, 100.0f, 1e-3f);

    struct Case {
        const char* label;
        AABB box;
        bool visible;
    };
    // With a 90 degree field of view, the half-width equals the distance ahead. At z = -10 the
    // left edge is x = -10, so a box from -15 to -5 straddles it and one from -30 to -20 lies
    // outside.
    const Case cases[] = {
        {"ahead", {{-1, -1, -11}, {1, 1, -9}}, true},
        {"behind", {{-1, -1, 9}, {1, 1, 11}}, false},
        {"past far", {{-1, -1, -200}, {1, 1, -150}}, false},
        {"left of view", {{-30, -1, -11}, {-20, 1, -9}}, false},
        {"straddles the near plane", {{-0.01f, -0.01f, -0.2f}, {0.01f, 0.01f, 0.5f}}, true},
        {"straddles the left edge", {{-15, -1, -11}, {-5, 1, -9}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.IntersectsAABB(c.box), c.visible) << c.label;
    }
}

TEST(FrustumTest, ZeroMatrixRejectsNothing) {
    const Frustum f = Frustum::FromMatrix(glm::mat4(0.0f));
    for (const glm::vec4& plane : f.planes) {
        // Normalising a zero-length normal by plain division would give NaN. Exact zeros are
        // required instead, so every finite box evaluates to 0 and passes.
        EXPECT_EQ(plane, glm::vec4(0.0f));
    }
    EXPECT_TRUE(f.IntersectsAABB({{1e30f, 1e30f, 1e30f}, {1e31f, 1e31f, 1e31f}}));
}

TEST(AabbTest, TransformEnclosesCorners) {
    const AABB unit{{-1, -1, -1}, {1, 1, 1}};
    const AABB rotated = unit.Transform(glm::rotate(glm::mat4(1.0f), glm::quarter_pi<float>(), glm::vec3(0, 0, 1)));
    // Turned by 45 degrees, a corner at (1, -1) lands at x = cos 45 + sin 45, about 1.414, so the
    // enclosing box grows in x and y while z stays.
    EXPECT_NEAR(rotated.min.x, -1.4142135f, 1e-6f);
    EXPECT_NEAR(rotated.max.x, 1.4142135f, 1e-6f);
    EXPECT_NEAR(rotated.min.y, -1.4142135f, 1e-6f);
    EXPECT_NEAR(rotated.max.y, 1.4142135f, 1e-6f);
    EXPECT_NEAR(rotated.min.z, -1.0f, 1e-6f);
    EXPECT_NEAR(rotated.max.z, 1.0f, 1e-6f);

    const AABB box{{1, 2, 3}, {4, 5, 6}};
    const AABB moved = box.Transform(glm::translate(glm::mat4(1.0f), glm::vec3(10, -20, 0.5f)));
    EXPECT_EQ(moved.min, glm::vec3(11, -18, 3.5f));
    EXPECT_EQ(moved.max, glm::vec3(14, -15, 6.5f));

    // A mirroring scale swaps which corner is smallest; no w division occurs.
    glm::mat4 m = glm::scale(glm::mat4(1.0f), glm::vec3(-2, 1, 1));
    // glm indexes column first, so these two entries lie in the bottom row and affect just w.
    // Dividing by w = 7x + 5 would shrink the result; the expected x range is simply 1..4 times
    // -2, or -8..-2.
    m[3][3] = 5.0f;
    m[0][3] = 7.0f;
    const AABB mirrored = box.Transform(m);
    EXPECT_EQ(mirrored.min, glm::vec3(-8, 2, 3));
    EXPECT_EQ(mirrored.max, glm::vec3(-2, 5, 6));
}

}  // namespace
}  // namespace kavo::core
