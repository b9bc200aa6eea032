// The camera rig: choice by priority, blending from the previous entry's live
// pose, and the shake with its decay.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/gameplay/camera_manager.h"

namespace kavo::gameplay {
namespace {

// Builds a rig from hand-made entries, drives it with Update and compares the chosen index and the
// output pose with values worked out beforehand. The entry list returned by GetCameras is live
// state: tests switch an entry off or move it there, and the next Update has to react. A blend
// needs a first Update to settle on one entry before a second can take over. Decay and elapsed
// time of the shake are stored in the entry, so those tests go frame by frame.
CameraEntry Camera(std::int32_t priority, glm::vec3 position, bool active = true, float fov = 60.0f) {
    CameraEntry entry;
    entry.priority = priority;
    entry.position = position;
    entry.active = active;
    entry.fieldOfView = fov;
    return entry;
}

TEST(CameraManagerTest, ChoosesTheActiveEntryWithTheHighestPriority) {
    struct Case {
        const char* what;
        std::vector<CameraEntry> entries;
        std::int32_t chosen;
    };
    // The rows together pin a strict comparison: an equal priority does not displace the earlier
    // entry, and -999999 does not beat the floor, so the index stays -1, while -999998 does.
    const Case cases[] = {
        {"higher priority wins", {Camera(5, {1, 0, 0}), Camera(10, {2, 0, 0})}, 1},
        {"a tie keeps the earlier entry", {Camera(10, {1, 0, 0}), Camera(10, {2, 0, 0})}, 0},
        {"inactive entries do not compete", {Camera(10, {1, 0, 0}, false), Camera(5, {2, 0, 0})}, 1},
        {"the lowest priority is never chosen", {Camera(-999999, {1, 0, 0})}, -1},
        {"one above it is", {Camera(-999998, {1, 0, 0})}, 0},
    };
    for (const Case& c : cases) {
        CameraManager rig;
        for (const CameraEntry& e : c.entries) {
            (void)rig.AddCamera(e);
        }
        rig.Update(1.0f / 60.0f);
        EXPECT_EQ(rig.GetActiveIndex(), c.chosen) << c.what;
        if (c.chosen >= 0) {
            // Exact equality after one short update shows that the first choice is taken over
            // whole, with no blend from the default pose.
            EXPECT_EQ(rig.GetOutputPosition(), c.entries[static_cast<std::size_t>(c.chosen)].position) << c.what;
        }
    }
}

TEST(CameraManagerTest, AddCameraReturnsTheIndexAndUpdateWithoutEntriesKeepsOutputs) {
    CameraManager rig;
    rig.Update(0.1f);
    EXPECT_EQ(rig.GetActiveIndex(), -1);
    EXPECT_EQ(rig.GetOutputPosition(), glm::vec3(0.0f));
    EXPECT_EQ(rig.GetOutputFieldOfView(), 60.0f);
    EXPECT_EQ(rig.AddCamera(Camera(0, {0, 10, -15})), 0u);
    EXPECT_EQ(rig.AddCamera(Camera(1, {0, 0, 0})), 1u);
}

// A switch at priority change: the winner is deactivated and the next best
// takes over in the same update, blending from the old entry.
TEST(CameraManagerTest, BlendsFromThePreviousEntryByMode) {
    struct Case {
        CameraBlendMode mode;
        float blendTime;
        float elapsed;
        float fraction;  // of the way from the previous entry to the new one
    };
    // Halfway through, both modes give 0.5, so the quarter-way rows are the ones that tell them
    // apart: 0.15625 against 0.25.
    const Case cases[] = {
        {CameraBlendMode::Smoothstep, 1.0f, 0.5f, 0.5f},      // exactly halfway
        {CameraBlendMode::Smoothstep, 1.0f, 0.25f, 0.15625f},  // 0.25^2 * (3 - 0.5)
        {CameraBlendMode::Linear, 1.0f, 0.25f, 0.25f},
        {CameraBlendMode::Linear, 2.0f, 1.0f, 0.5f},
        {CameraBlendMode::Linear, 1.0f, 1.5f, 1.0f},     // clamped
        {CameraBlendMode::Smoothstep, 0.0f, 0.0f, 1.0f},  // no blend time: complete at once
        {CameraBlendMode::Linear, -1.0f, 0.1f, 1.0f},
    };
    for (const Case& c : cases) {
        CameraManager rig;
        rig.SetBlendMode(c.mode);
        rig.SetBlendTime(c.blendTime);
        CameraEntry from = Camera(10, {8, 0, 0}, true, 90.0f);
        from.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
        const std::uint32_t first = rig.AddCamera(from);
        // The old entry has only an x and the new one only a y, so each axis shows one side's
        // share. At a fraction of 0.25 the output is x = 6, y = 1 and a field of view of 80.
        const std::uint32_t second = rig.AddCamera(Camera(5, {0, 4, 0}, true, 50.0f));
        // A zero step makes the first entry active; without it the later switch would have no
        // previous entry to blend from.
        rig.Update(0.0f);
        ASSERT_EQ(rig.GetActiveIndex(), static_cast<std::int32_t>(first));

        rig.GetCameras()[first].active = false;
        // The switch and the first part of the blend happen in this one call, so the elapsed time
        // already counts in full.
        rig.Update(c.elapsed);
        ASSERT_EQ(rig.GetActiveIndex(), static_cast<std::int32_t>(second));
        EXPECT_EQ(rig.GetPreviousIndex(), static_cast<std::int32_t>(first));
        const float f = c.fraction;
        EXPECT_NEAR(rig.GetOutputPosition().x, 8.0f * (1.0f - f), 1e-6f) << c.elapsed;
        EXPECT_NEAR(rig.GetOutputPosition().y, 4.0f * f, 1e-6f) << c.elapsed;
        EXPECT_NEAR(rig.GetOutputFieldOfView(), 90.0f + (50.0f - 90.0f) * f, 1e-5f);
        // The angle must shrink in proportion to the fraction: 67.5 degrees are left at 0.25. A
        // normalized linear mix would leave about 68.4, outside the tolerance.
        EXPECT_NEAR(glm::degrees(glm::angle(rig.GetOutputRotation())), 90.0f * (1.0f - f), 1e-3f);
    }
}

TEST(CameraManagerTest, BlendFollowsThePreviousEntrysLivePose) {
    CameraManager rig;
    rig.SetBlendMode(CameraBlendMode::Linear);
    const std::uint32_t moving = rig.AddCamera(Camera(10, {0, 0, 0}));
    (void)rig.AddCamera(Camera(5, {10, 0, 0}));
    rig.Update(0.0f);
    rig.GetCameras()[moving].active = false;
    rig.Update(0.25f);
    // Blend time is left at its default, and a quarter of the way after 0.25 s means that default
    // is 1 s.
    EXPECT_FLOAT_EQ(rig.GetOutputPosition().x, 2.5f);
    rig.GetCameras()[moving].position = glm::vec3(-10, 0, 0);
    rig.Update(0.25f);
    // Half of -10 plus half of 10 is 0. A pose frozen at the switch would give 5 here.
    EXPECT_FLOAT_EQ(rig.GetOutputPosition().x, -10.0f * 0.5f + 10.0f * 0.5f);
}

TEST(CameraManagerTest, WithEveryEntryInactiveTheOutputsKeepTheirLastValues) {
    CameraManager rig;
    const std::uint32_t only = rig.AddCamera(Camera(3, {1, 2, 3}, true, 75.0f));
    rig.Update(0.1f);
    rig.GetCameras()[only].active = false;
    // The entry is moved after being switched off, so an output still copied from it would show up
    // as 9.
    rig.GetCameras()[only].position = glm::vec3(9, 9, 9);
    rig.Update(0.1f);
    rig.Update(0.1f);
    EXPECT_EQ(rig.GetActiveIndex(), -1);
    EXPECT_EQ(rig.GetActiveCamera(), nullptr);
    EXPECT_EQ(rig.GetOutputPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(rig.GetOutputFieldOfView(), 75.0f);
}

TEST(CameraManagerTest, TimedShakeDecaysEveryFrameAndEndsAtItsDuration) {
    CameraManager rig;
    CameraEntry camera = Camera(1, {0, 0, 0});
    camera.shakeAmplitude = 1.0f;
    camera.shakeDuration = 1.0f;
    camera.shakeDecayExponent = 2.0f;
    const std::uint32_t index = rig.AddCamera(camera);
    // Bound to the rig's own entry, because the rig writes the decay there and not into the local
    // camera.
    const CameraEntry& live = rig.GetCameras()[index];
    constexpr float kDt = 1.0f / 60.0f;

    // After 0.5 s: the product of (1 - elapsed)^(2/60) over the 30 frames.
    double expected = 1.0;
    // Counts from 1 because elapsed time advances before the factor is taken: the 30th factor is
    // 0.5^(1/30), about 0.977.
    for (int frame = 1; frame <= 30; ++frame) {
        rig.Update(kDt);
        expected *= std::pow(1.0 - frame / 60.0, 2.0 / 60.0);
    }
    EXPECT_NEAR(live.shakeAmplitude, expected, 1e-5);

    // It ends on the frame whose elapsed time reaches the duration.
    int frames = 30;
    while (live.shakeDuration > 0.0f && frames < 70) {
        // Worked out before Update with the same float sum, so it predicts the ending frame even
        // when rounding shifts it.
        const bool reaches = live.shakeElapsed + kDt >= 1.0f;
        rig.Update(kDt);
        ++frames;
        EXPECT_EQ(live.shakeAmplitude == 0.0f, reaches) << frames;
    }
    // Sixty float additions of 1/60 can land just below 1, and then a 61st frame is needed.
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, 61);
    EXPECT_EQ(live.shakeAmplitude, 0.0f);
    EXPECT_EQ(rig.GetOutputPosition(), glm::vec3(0.0f));
}

TEST(CameraManagerTest, UntimedShakeNeverDecaysAndKeepsAConstantOffset) {
    CameraManager rig;
    CameraEntry camera = Camera(1, {1, 1, 1});
    camera.shakeAmplitude = 0.5f;
    const std::uint32_t index = rig.AddCamera(camera);
    for (int frame = 0; frame < 5; ++frame) {
        rig.Update(0.1f);
        // Phase 0: (sin 0, cos 0 * 0.7, sin 0 * 0.3) times the amplitude.
        EXPECT_EQ(rig.GetOutputPosition(), glm::vec3(1.0f, 1.0f + 0.5f * 0.7f, 1.0f));
    }
    EXPECT_EQ(rig.GetCameras()[index].shakeAmplitude, 0.5f);
    // Without a duration the elapsed time stays at 0, which holds the phase still and the y offset
    // at 0.35.
    EXPECT_EQ(rig.GetCameras()[index].shakeElapsed, 0.0f);
}

}  // namespace
}  // namespace kavo::gameplay
