/*
 * Checks the chase camera as plain geometry: where it stands, how obstacles shorten its distance,
 * and how the mouse and the autopilot turn it. A pose follows from a focus point, yaw, pitch and
 * distance. Shortening the distance needs the pose's forward direction, so the arena test places
 * the camera once for the direction and again with the cleared distance. That test then casts a
 * grid of rays from the pose to measure how much of the picture a box covers.
 */
#include "projects/OrlithHold/Source/presentation/chase_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <glm/gtc/constants.hpp>

#include "engine/gameplay/camera_manager.h"
#include "projects/OrlithHold/Source/rules/arena_loader.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"

namespace orlith {
namespace {

// Compares each component by itself, with room for the rounding of sines and cosines.
void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(ChaseCamera, IsAddedToTheRigAsTheGamesCamera) {
    kavo::gameplay::CameraManager cameras;
    const std::int32_t index = AddChaseCamera(cameras);
    // A negative index would become a huge one in the cast below, so the test stops here if the
    // camera was not added.
    ASSERT_GE(index, 0);
    const kavo::gameplay::CameraEntry& entry = cameras.GetCameras().at(static_cast<std::size_t>(index));
    EXPECT_EQ(entry.name, "OrlithHoldChase");
    EXPECT_EQ(entry.priority, 100);
    EXPECT_TRUE(entry.active);
    EXPECT_EQ(entry.fieldOfView, 70.0f);
}

TEST(ChaseCamera, StandsBehindAndAboveTheFocusAlongItsForward) {
    const float halfPi = glm::half_pi<float>();
    // The camera looks at a point 0.9 above the focus, here y = 2.9, and stands back from it
    // against forward. Yaw 0 faces +z, a quarter turn faces +x, and positive pitch looks down. In
    // the last case, pitch 0.42 and distance 34 raise it by about 13.86 and move it back by 31.05,
    // to y = 16.76 and z = -28.05.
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
        // The rotation must turn +z into forward, since PictureShare relies on the same rotation
        // for its sideways axis.
        ExpectNear(pose.rotation * glm::vec3(0, 0, 1), pose.forward);
        EXPECT_NEAR(glm::dot(pose.up, pose.forward), 0.0f, 1e-6f);
        EXPECT_GT(pose.up.y, 0.0f);
    }
}

TEST(ChaseCamera, PullsInBeforeAnObstacleOnItsLineButNeverCloserThanTheMinimum) {
    // The camera looks 0.9 m above the focus at the origin, straight along +z:
    // it stands back along -z.
    const glm::vec3 forward{0.0f, 0.0f, 1.0f};
    const CameraObstacle behind{{-1.0f, 0.0f, -6.0f}, {1.0f, 3.0f, -5.0f}};   // enters at 5 m
    const CameraObstacle beside{{3.0f, 0.0f, -6.0f}, {4.0f, 3.0f, -5.0f}};    // off the line
    const CameraObstacle close{{-1.0f, 0.0f, -2.0f}, {1.0f, 3.0f, -1.0f}};    // enters at 1 m
    const CameraObstacle around{{-1.0f, 0.0f, -1.0f}, {1.0f, 3.0f, 1.0f}};    // holds the look point
    // The camera stops 0.3 before the box, so a face 5 m back leaves 4.7. A face 1 m back would
    // leave 0.7, and a box around the look point leaves no room at all; both give the minimum
    // instead.
    const struct {
        const char* name;
        CameraObstacle box;
        float distance;
    } cases[] = {
        {"behind", behind, 5.0f - 0.3f},
        {"beside", beside, 7.0f},
        {"close", close, kChaseMinDistance},
        {"around", around, kChaseMinDistance},
    };
    for (const auto& c : cases) {
        const CameraObstacle boxes[] = {c.box};
        EXPECT_NEAR(ClearChaseDistance({0.0f, 0.0f, 0.0f}, forward, 7.0f, boxes), c.distance, 1e-5f) << c.name;
    }
    // With no boxes the wanted distance comes back unchanged, hence the exact comparison.
    EXPECT_EQ(ClearChaseDistance({0.0f, 0.0f, 0.0f}, forward, 7.0f, {}), 7.0f);
}

// The share of a 16:9 picture (70 degrees high) from the pose whose rays hit
// the box.
float PictureShare(const ChasePose& pose, const CameraObstacle& box) {
    // Which side this points to does not matter for the count, because the columns lie evenly
    // about the middle.
    const glm::vec3 right = pose.rotation * glm::vec3(1.0f, 0.0f, 0.0f);
    // Half of the 70 degrees, with a tangent of about 0.70. The width follows from 16:9, about
    // 1.24 to either side.
    const float tanHalf = std::tan(glm::radians(35.0f));
    constexpr int kColumns = 160;
    constexpr int kRows = 90;
    int hits = 0;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            // Rays go through cell centres: column 0 gives -0.99375 of the half width, about
            // -1.24.
            const float sx = ((column + 0.5f) / kColumns * 2.0f - 1.0f) * tanHalf * 16.0f / 9.0f;
            // Row 0 is the top of the picture, so the sign is turned round compared with the
            // columns.
            const float sy = (1.0f - (row + 0.5f) / kRows * 2.0f) * tanHalf;
            // The direction is not normalised. Enter and leave are both measured in multiples of
            // it and compared only with each other, so its length drops out.
            const glm::vec3 d = pose.forward + sx * right + sy * pose.up;
            // Starting at 0 leaves out whatever lies behind the camera.
            float enter = 0.0f;
            float leave = 1e9f;
            for (int axis = 0; axis < 3; ++axis) {
                const float t0 = (box.min[axis] - pose.position[axis]) / d[axis];
                const float t1 = (box.max[axis] - pose.position[axis]) / d[axis];
                // The smaller of the two values is where the ray enters this pair of faces,
                // whichever way it runs. The ray is inside the box only once it has entered on all
                // three axes, so the latest entry counts, and likewise the earliest exit.
                enter = std::max(enter, std::min(t0, t1));
                leave = std::min(leave, std::max(t0, t1));
            }
            hits += enter <= leave ? 1 : 0;
        }
    }
    return static_cast<float>(hits) / (kColumns * kRows);
}

TEST(ChaseCamera, AtTheMatchStartTheOwnSpireFrameStaysOutOfThePicture) {
    std::ifstream file(orlith::test::SourceRoot() + "/projects/OrlithHold/Data/arena.json");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ArenaDef arena;
    std::string error;
    ASSERT_TRUE(ParseArena(arena, text, error)) << error;
    // These boxes are what the camera keeps clear of. The picture share is measured against the
    // separate frame box below.
    const CameraObstacle rooms[] = {SpireFrameObstacle(arena.teams[0].spire), SpireFrameObstacle(arena.teams[1].spire)};
    for (std::size_t team = 0; team < 2; ++team) {
        // The offline player's seat is each team's first spawn, facing the
        // other team; the pitch is the one the title's orbit leaves behind.
        const glm::vec3 spawn = arena.teams[team].spawns.front();
        // Yaw 0 looks along +z and half a turn along -z.
        const float yaw = team == 0 ? 0.0f : glm::pi<float>();
        const glm::vec3 spire = arena.teams[team].spire;
        // The frame as it stands: a 2.6 m footprint, 8.9 m high.
        const CameraObstacle frame{spire + glm::vec3(-1.3f, 0.0f, -1.3f), spire + glm::vec3(1.3f, 8.9f, 1.3f)};
        // The share at the full 7 m shows that the frame really would be in the way; without it,
        // the later limit could pass for a frame that was never in view.
        const float wide = PictureShare(PlaceChaseCamera(spawn, yaw, 0.42f, 7.0f), frame);
        // Forward depends on yaw and pitch alone, so the distance used here makes no difference.
        const glm::vec3 forward = PlaceChaseCamera(spawn, yaw, 0.42f, 7.0f).forward;
        const ChasePose pose = PlaceChaseCamera(spawn, yaw, 0.42f, ClearChaseDistance(spawn, forward, 7.0f, rooms));
        EXPECT_GT(wide, 0.25f) << team << ": from 7 m the frame fills a good part of the picture";
        EXPECT_LT(PictureShare(pose, frame), 0.12f) << team << " from 7 m: " << wide;
        // The camera stands outside the frame and behind the unit.
        const glm::vec3 p = pose.position;
        // Height is left out, so a camera above the frame's footprint would count as inside too.
        EXPECT_FALSE(p.x >= frame.min.x && p.x <= frame.max.x && p.z >= frame.min.z && p.z <= frame.max.z) << team;
        // A positive product means the unit lies ahead of the camera.
        EXPECT_GT(glm::dot(spawn - p, pose.forward), 0.0f) << team;
    }
}

TEST(ChaseCamera, TheAutopilotTurnsAFractionOfTheShorterWay) {
    // One call covers 5 percent of the remaining turn, here about 0.079 of 1.571. From 3 to -3 the
    // short way is 0.283, so the next yaw is about 3.014.
    EXPECT_NEAR(FollowYaw(0.0f, glm::half_pi<float>()), 0.05f * glm::half_pi<float>(), 1e-6f);
    // From 3 to -3 the short way is forward across pi, not 6 radians back.
    EXPECT_NEAR(FollowYaw(3.0f, -3.0f), 3.0f + 0.05f * (2.0f * glm::pi<float>() - 6.0f), 1e-5f);
    // Two whole turns more is the same heading, so nothing is left to turn.
    EXPECT_NEAR(FollowYaw(1.0f, 1.0f + 4.0f * glm::pi<float>()), 1.0f, 1e-5f);
}

TEST(ChaseCamera, MouseLookFollowsSensitivityAndInvertWithinThePitchLimits) {
    // One unit of mouse movement is 0.003 radians times the sensitivity: 100 across gives yaw 0.3,
    // and 10 down moves pitch from 0.35 to 0.38. At sensitivity 2 and inverted, the same 10 takes
    // away 0.06, which leaves 0.29. Pitch stops at -0.25 and 1.1. Moving 2000 across gives 6
    // radians, which wraps to about -0.283.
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
        // Both angles are changed in place, so each case starts from fresh copies.
        float yaw = 0.0f;
        float pitch = c.pitch;
        ApplyMouseLook(yaw, pitch, c.dx, c.dy, c.sensitivity, c.invert);
        EXPECT_NEAR(yaw, c.yaw, 1e-6f);
        EXPECT_NEAR(pitch, c.pitchAfter, 1e-6f);
    }
}

}  // namespace
}  // namespace orlith
