/*
 * Checks the sub-pixel camera jitter of temporal anti-aliasing: its sample table, the step from
 * frame to frame, the change to the view-projection matrix and the reset. The expected points are
 * recomputed from the Halton formula, so the table is never compared with a copy of itself.
 * NextTaaJitter takes the index as an argument and hands back the next one, so the caller must
 * carry it between frames. The last test looks at the index the renderer's own TAA object keeps.
 */
#include "engine/rhi/private/frame/taa_jitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/renderer.h"

namespace kavo::test {
namespace {

using namespace rhi;

// Radical inverse of i in the given base: the Halton point's coordinate.
double Halton(std::uint32_t i, std::uint32_t base) {
    // Takes the digits of i from the lowest up and mirrors them behind the point: 6 is 110 in base
    // 2, giving 0/2 + 1/4 + 1/8 = 0.375. Index 0 would give 0, and the callers pass k + 1.
    double result = 0.0;
    double f = 1.0;
    while (i > 0) {
        f /= base;
        result += f * static_cast<double>(i % base);
        i /= base;
    }
    return result;
}

TEST(TaaJitter, SequenceIsHaltonTwoThreeFromIndexOneWithBaseThreeToThreeDecimals) {
    for (std::uint32_t k = 0; k < kTaaJitterSampleCount; ++k) {
        const glm::vec2 s = TaaJitterSample(k);
        EXPECT_EQ(s.x, static_cast<float>(Halton(k + 1, 2))) << "entry " << k;
        // Entry 0 is 1/3, stored as 0.333. Base 2 needs no rounding, since its fractions are exact
        // in a float.
        EXPECT_EQ(s.y, static_cast<float>(std::round(Halton(k + 1, 3) * 1000.0) / 1000.0)) << "entry " << k;
    }
    // The index is taken AND 15.
    EXPECT_EQ(TaaJitterSample(16), TaaJitterSample(0));
    EXPECT_EQ(TaaJitterSample(0xFFFFFFFFu), TaaJitterSample(15));
}

TEST(TaaJitter, StepsThroughTheSequenceAndWrapsAfterSixteenFrames) {
    constexpr std::uint32_t kWidth = 1280;
    constexpr std::uint32_t kHeight = 720;
    std::uint32_t index = 0;
    glm::vec2 first[kTaaJitterSampleCount];
    for (std::uint32_t frame = 0; frame < 2 * kTaaJitterSampleCount; ++frame) {
        // Frame 0 has sample (0.5, 0.333), so the jitter is 0 in x and (0.333 - 0.5) * 2 / 720,
        // about -0.00046, in y.
        const TaaJitterStep step = NextTaaJitter(true, true, kWidth, kHeight, index);
        EXPECT_EQ(step.nextIndex, (frame + 1) % 16) << "frame " << frame;
        // Back from NDC units to the sample position in the pixel.
        const glm::vec2 pixel(step.jitter.x * kWidth / 2.0f + 0.5f, step.jitter.y * kHeight / 2.0f + 0.5f);
        EXPECT_NEAR(pixel.x, Halton(frame % 16 + 1, 2), 1e-5) << "frame " << frame;
        EXPECT_NEAR(pixel.y, std::round(Halton(frame % 16 + 1, 3) * 1000.0) / 1000.0, 1e-5) << "frame " << frame;
        if (frame < kTaaJitterSampleCount) {
            first[frame] = step.jitter;
        } else {
            // The second lap must repeat the first exactly, with no drift allowed.
            EXPECT_EQ(step.jitter, first[frame - kTaaJitterSampleCount]) << "frame " << frame;
        }
        index = step.nextIndex;
    }
    // A stray index beyond 15 still reads entry AND 15 and comes back in range.
    const TaaJitterStep stray = NextTaaJitter(true, true, 2, 2, 31);
    EXPECT_EQ(stray.nextIndex, 0u);
    // At 2 x 2 pixels the NDC scale 2 / size is 1, which leaves just the sample minus the pixel
    // centre.
    EXPECT_EQ(stray.jitter, TaaJitterSample(15) - 0.5f);
}

TEST(TaaJitter, IsZeroAndKeepsTheIndexWhenTaaCannotRun) {
    struct Case {
        const char* name;
        bool taaOn;
        bool taaPipeline;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {"taa off", false, true, 1280, 720},
        {"pipeline missing", true, false, 1280, 720},
        {"width 0", true, true, 0, 720},
        {"height 0", true, true, 1280, 0},
    };
    for (const Case& c : cases) {
        // Index 5 must come back neither advanced nor reset, so the sequence resumes where it
        // paused.
        const TaaJitterStep step = NextTaaJitter(c.taaOn, c.taaPipeline, c.width, c.height, 5);
        EXPECT_EQ(step.jitter, glm::vec2(0.0f)) << c.name;
        EXPECT_EQ(step.nextIndex, 5u) << c.name;
    }
}

TEST(TaaJitter, OffsetSitsInTheThirdColumnAndMovesClipXYByJitterTimesClipZ) {
    const glm::vec2 jitter(0.25f, -0.125f);
    const glm::mat4 j = JitterViewProjection(glm::mat4(1.0f), jitter);
    EXPECT_EQ(j[0], glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(j[1], glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(j[2], glm::vec4(jitter.x, jitter.y, 1.0f, 0.0f));
    EXPECT_EQ(j[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));

    const glm::mat4 viewProj = glm::perspectiveRH_ZO(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 500.0f) *
                               glm::lookAtRH(glm::vec3(3.0f, 4.0f, 5.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // The offset acts after the projection and touches only the x and y rows, so z and w can be
    // compared exactly below. After the divide by w, the shift is jitter times NDC depth.
    const glm::mat4 jittered = JitterViewProjection(viewProj, jitter);
    const glm::vec4 points[] = {{0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, -2.0f, 0.5f, 1.0f}, {-20.0f, 3.0f, -40.0f, 1.0f}};
    for (const glm::vec4& p : points) {
        const glm::vec4 clip = viewProj * p;
        const glm::vec4 moved = jittered * p;
        EXPECT_NEAR(moved.x, clip.x + jitter.x * clip.z, 1e-4f);
        EXPECT_NEAR(moved.y, clip.y + jitter.y * clip.z, 1e-4f);
        EXPECT_EQ(moved.z, clip.z);
        EXPECT_EQ(moved.w, clip.w);
    }
    EXPECT_EQ(JitterViewProjection(viewProj, glm::vec2(0.0f)), viewProj);
}

TEST(TaaJitter, TemporalHistoryResetRestartsTheSequence) {
    Renderer r;
    // Any non-zero index will do here, since it makes the reset visible.
    r.taa->SetJitterIndex(9);
    r.ResetTemporalHistory();
    EXPECT_EQ(r.taa->JitterIndex(), 0u);
}

}  // namespace
}  // namespace kavo::test
