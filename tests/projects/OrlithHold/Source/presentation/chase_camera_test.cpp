#include "projects/OrlithHold/Source/presentation/chase_camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/constants.hpp>

#include "engine/gameplay/camera_manager.h"

namespace orlith {
namespace {

void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(ChaseCamera, IsAddedToTheRigAsTheGamesCamera) {
    kavo::gameplay::CameraManager cameras;
    const std::int32_t index = AddChaseCamera(cameras);
    ASSERT_GE(index, 0);
    const kavo::gameplay::CameraEntry& entry = cameras.GetCameras().at(static_cast<std::size_t>(index));
    EXPECT_EQ(entry.name, "OrlithHoldChase");
    EXPECT_EQ(entry.priority, 100);
    EXPECT_TRUE(entry.active);
    EXPECT_EQ(entry.fieldOfView, 70.0f);
}

TEST(ChaseCamera, StandsBehindAndAboveTheFocusAlongItsForward) {
    const float halfPi = glm::half_pi<float>();
    const struct {
        float yaw, pitch, distance;
        glm::vec3 forward, position;
    } cases[] = {
        {0.0f, 0.0f, 7.0f, {0, 0, 1}, {1, 0.9f + 2, 3 - 7}},
        {halfPi, 0.0f, 7.0f, {1, 0, 0}, {1 - 7, 0.9f + 2, 3}},
        {0.0f, 0.42f, 34.0f, {0, -std::sin(0.42f), std::cos(0.42f)},
         {1, 2.9f + 34 * std::sin(0.42f), 3 - 34 * std::cos(0.42f)}},
    };
    for (const auto& c : cases) {
        const ChasePose pose = PlaceChaseCamera({1.0f, 2.0f, 3.0f}, c.yaw, c.pitch, c.distance);
        SCOPED_TRACE(c.yaw);
        ExpectNear(pose.forward, c.forward);
        ExpectNear(pose.position, c.position);
        ExpectNear(pose.rotation * glm::vec3(0, 0, 1), pose.forward);
        EXPECT_NEAR(glm::dot(pose.up, pose.forward), 0.0f, 1e-6f);
        EXPECT_GT(pose.up.y, 0.0f);
    }
}

TEST(ChaseCamera, TheAutopilotTurnsAFractionOfTheShorterWay) {
    EXPECT_NEAR(FollowYaw(0.0f, glm::half_pi<float>()), 0.05f * glm::half_pi<float>(), 1e-6f);
    // From 3 to -3 the short way is forward across pi, not 6 radians back.
    EXPECT_NEAR(FollowYaw(3.0f, -3.0f), 3.0f + 0.05f * (2.0f * glm::pi<float>() - 6.0f), 1e-5f);
    EXPECT_NEAR(FollowYaw(1.0f, 1.0f + 4.0f * glm::pi<float>()), 1.0f, 1e-5f);
}

TEST(ChaseCamera, MouseLookFollowsSensitivityAndInvertWithinThePitchLimits) {
    const struct {
        float pitch, dx, dy, sensitivity;
        bool invert;
        float yaw, pitchAfter;
    } cases[] = {
        {0.35f, 100.0f, 10.0f, 1.0f, false, 0.3f, 0.38f},
        {0.35f, 0.0f, 10.0f, 2.0f, true, 0.0f, 0.29f},
        {0.35f, 0.0f, 1000.0f, 1.0f, false, 0.0f, 1.1f},
        {0.35f, 0.0f, -1000.0f, 1.0f, false, 0.0f, -0.25f},
        {0.35f, 0.0f, -1000.0f, 1.0f, true, 0.0f, 1.1f},
        // A turn past pi comes back within one turn.
        {0.35f, 2000.0f, 0.0f, 1.0f, false, 6.0f - 2.0f * glm::pi<float>(), 0.35f},
    };
    for (const auto& c : cases) {
        float yaw = 0.0f;
        float pitch = c.pitch;
        ApplyMouseLook(yaw, pitch, c.dx, c.dy, c.sensitivity, c.invert);
        EXPECT_NEAR(yaw, c.yaw, 1e-6f);
        EXPECT_NEAR(pitch, c.pitchAfter, 1e-6f);
    }
}

}  // namespace
}  // namespace orlith
