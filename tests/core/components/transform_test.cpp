/*
 * Checks the local matrix that Transform builds from position, rotation and scale: the defaults,
 * the order in which the three apply, and what a quaternion of other than unit length does.
 * Expected matrices are written by hand or built with GLM and compared element by element.
 */
#include "engine/core/components/transform.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>

namespace kavo {
namespace {

void ExpectMatrixNear(const glm::mat4& actual, const glm::mat4& expected) {
    // GLM matrices are indexed by column first, so [3] is the translation column.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-6f) << "column " << c << " row " << r;
        }
    }
}

TEST(TransformTest, DefaultsAreIdentityStoredXyzw) {
    const Transform t;
    EXPECT_EQ(t.rotation.x, 0.0f);
    EXPECT_EQ(t.rotation.w, 1.0f);
    EXPECT_EQ(t.scale, glm::vec3(1.0f));
    // Memory order is x, y, z, w.
    const float* raw = &t.rotation.x;
    EXPECT_EQ(raw[3], 1.0f);
    ExpectMatrixNear(t.GetLocalMatrix(), glm::mat4(1.0f));
}

TEST(TransformTest, LocalMatrixScalesThenRotatesThenTranslates) {
    Transform t;
    t.position = {1.0f, 2.0f, 3.0f};
    t.scale = {2.0f, 2.0f, 2.0f};
    // mat4(2.0f) puts 2 on the whole diagonal; replacing column 3 sets the translation and brings
    // its last element back to 1.
    glm::mat4 expected(2.0f);
    expected[3] = {1.0f, 2.0f, 3.0f, 1.0f};
    ExpectMatrixNear(t.GetLocalMatrix(), expected);

    // 90 degrees about Y maps +X to -Z.
    t = Transform{};
    t.rotation.x = 0.0f;
    // For a turn of 90 degrees y and w are sin 45 and cos 45, both about 0.7071068.
    t.rotation.y = 0.7071068f;
    t.rotation.z = 0.0f;
    t.rotation.w = 0.7071068f;
    // With a fourth component of 0 the vector is a direction, which translation leaves alone.
    const glm::vec4 x = t.GetLocalMatrix() * glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.y, 0.0f, 1e-6f);
    EXPECT_NEAR(x.z, -1.0f, 1e-6f);

    // The composition order matches T * R * S built from GLM's own helpers.
    t.position = {4.0f, -1.0f, 0.5f};
    t.rotation = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f)));
    t.scale = {1.5f, 0.5f, 3.0f};
    const glm::mat4 reference =
        glm::translate(glm::mat4(1.0f), t.position) * glm::mat4_cast(t.rotation) * glm::scale(glm::mat4(1.0f), t.scale);
    ExpectMatrixNear(t.GetLocalMatrix(), reference);
}

TEST(TransformTest, ZeroQuaternionGivesIdentityRotationUnnormalised) {
    Transform t;
    // With all products zero, each diagonal element is 1 - 0 and the rest stay 0.
    t.rotation.x = t.rotation.y = t.rotation.z = t.rotation.w = 0.0f;
    t.position = {5.0f, 0.0f, 0.0f};
    glm::mat4 expected(1.0f);
    expected[3] = {5.0f, 0.0f, 0.0f, 1.0f};
    ExpectMatrixNear(t.GetLocalMatrix(), expected);

    // A quaternion of length 2 is not normalised: the diagonal shows it.
    t.rotation = {2.0f, 0.0f, 0.0f, 0.0f};  // w = 2
    EXPECT_FLOAT_EQ(t.GetLocalMatrix()[0][0], 1.0f);
    // The constructor takes w first although memory holds x first.
    t.rotation = {0.0f, 2.0f, 0.0f, 0.0f};  // x = 2
    // The element is 1 - 2(x² + z²) = 1 - 2 * 4 = -7; a normalised quaternion would give -1.
    EXPECT_FLOAT_EQ(t.GetLocalMatrix()[1][1], 1.0f - 2.0f * 4.0f);
}

}  // namespace
}  // namespace kavo
