/*
 * Checks the small calculations that decide how a frame is drawn: image sizes, which passes run,
 * which image the composite reads, the sun's place on screen and the block of values given to the
 * composite. Most tests run a table of inputs against expected results, and they need no device or
 * window. The rules for the upscaler, the motion vectors and the composite's source share one
 * threshold, a render scale of 0.999, so a change to it has to reach all three.
 */
#include "engine/rhi/private/frame/frame_rules.h"

#include <gtest/gtest.h>

#include <cstddef>

#include <glm/gtc/matrix_transform.hpp>

namespace kavo::test {
namespace {

using namespace rhi;

// At 1280x720 and scale 0.67 the products 857.6 and 482.4 are cut to 857 and 482. The bloom levels
// round up instead: 428.5 becomes 429 and 214.25 becomes 215. A 3x3 display at 0.25 would give 0
// and is held at 1.
TEST(FrameRules, RenderSizeIsTruncatedAndNeverBelowOne) {
    // Render-size targets, the two bloom levels (ceilings of a half and a
    // quarter, at least 1) and the display-size upscale images.
    struct Case {
        std::uint32_t w, h;
        float scale;
        std::uint32_t rw, rh;
        std::uint32_t mip0w, mip0h, mip1w, mip1h;
    };
    const Case cases[] = {
        {1920, 1080, 1.0f, 1920, 1080, 960, 540, 480, 270},
        {1920, 1080, 0.5f, 960, 540, 480, 270, 240, 135},
        {1280, 720, 0.25f, 320, 180, 160, 90, 80, 45},
        {1280, 720, 0.67f, 857, 482, 429, 241, 215, 121},
        {3, 3, 0.25f, 1, 1, 1, 1, 1, 1},
        {3, 3, 1.0f, 3, 3, 2, 2, 1, 1},
        {1, 1, 1.0f, 1, 1, 1, 1, 1, 1},
        {1, 1, 0.25f, 1, 1, 1, 1, 1, 1},
        {1281, 721, 0.5f, 640, 360, 320, 180, 160, 90},
        {1000, 999, 0.333f, 333, 332, 167, 166, 84, 83},
        {4294967295u, 5, 1.0f, 4294967295u, 5, 2147483648u, 3, 1073741824u, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " @" << c.scale);
        const FrameExtent e = ComputeRenderExtent(c.w, c.h, c.scale);
        if (c.w < 100000) {  // the float product of the widest side is not exact
            EXPECT_EQ(e.width, c.rw);
            EXPECT_EQ(e.height, c.rh);
        }
        // Fed from the table rather than from the computed extent, so the widest row is still
        // checked exactly. There, adding 1 to 4294967295 before halving would wrap to 0 in 32
        // bits, while the right answer is 2147483648.
        const BloomMipExtents mips = ComputeBloomMipExtents({c.rw, c.rh});
        EXPECT_EQ(mips.mip0.width, c.mip0w);
        EXPECT_EQ(mips.mip0.height, c.mip0h);
        EXPECT_EQ(mips.mip1.width, c.mip1w);
        EXPECT_EQ(mips.mip1.height, c.mip1h);
    }
}

TEST(FrameRules, ShadowMapResolutionRoundsToAPowerOfTwoIn256To4096) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 256},     {100, 256},   {256, 256},   {257, 512},
                                                             {1024, 1024}, {3000, 4096}, {4096, 4096}, {5000, 4096}};
    // Sizes between two powers go up, as 257 to 512; the limits then hold 0 at 256 and 5000 at
    // 4096.
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(RoundShadowMapResolution(in), out) << in;
    }
}

TEST(FrameRules, TimestampPairsConvertToMillisecondsAndNeverRunBackwards) {
    // The third argument is the length of a tick in nanoseconds: 2000 ticks of 1 ns are 0.002 ms.
    EXPECT_DOUBLE_EQ(TimestampDeltaMs(1000, 3000, 1.0), 0.002);
    EXPECT_DOUBLE_EQ(TimestampDeltaMs(0, 1000000, 2.5), 2.5);
    // An end before its start gives zero; an unsigned subtraction would wrap to a huge time.
    EXPECT_DOUBLE_EQ(TimestampDeltaMs(5000, 4000, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(TimestampDeltaMs(7, 7, 1.0), 0.0);
}

TEST(FrameRules, ProfileAutoCountdownFromItsArgument) {
    // No argument means the default of 60 frames, while a number is held between 1 and 0x7FFFFFFF,
    // so 0 and -5 both give 1.
    EXPECT_EQ(ParseProfileAutoFrames(nullptr), 60);
    EXPECT_EQ(ParseProfileAutoFrames("30"), 30);
    EXPECT_EQ(ParseProfileAutoFrames("0"), 1);
    EXPECT_EQ(ParseProfileAutoFrames("-5"), 1);
    EXPECT_EQ(ParseProfileAutoFrames("99999999999999"), 0x7FFFFFFF);
    // No whole number: nothing, so the command answers with its usage.
    for (const char* word : {"12x", "abc", "", "1.5", "nan", "18446744073709551616"}) {
        // 18446744073709551616 is 2^64 and fits no 64-bit integer, so it counts as unreadable,
        // unlike the smaller 99999999999999 above, which is clamped.
        EXPECT_EQ(ParseProfileAutoFrames(word), std::nullopt) << word;
    }
}

TEST(FrameRules, CompositeSourcePrefersUpscaleThenTaaThenHdr) {
    struct Case {
        bool upscaleOn, upscalePipeline;
        float scale;
        bool taaOn, taaPipeline;
        CompositeSource expected;
    };
    // A source is taken only if its setting is on and its pipeline exists; otherwise the choice
    // falls to the next one. In the second row the upscaler has both, but 0.999 is no longer below
    // the threshold, so TAA is chosen.
    const Case cases[] = {
        {true, true, 0.5f, true, true, CompositeSource::Upscale},
        {true, true, 0.999f, true, true, CompositeSource::Taa},
        {true, false, 0.5f, true, true, CompositeSource::Taa},
        {false, true, 0.5f, true, true, CompositeSource::Taa},
        {true, true, 1.0f, false, true, CompositeSource::Hdr},
        {false, false, 1.0f, true, false, CompositeSource::Hdr},  // TAA on but absent: the HDR target
        {false, false, 0.5f, false, false, CompositeSource::Hdr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseCompositeSource(c.upscaleOn, c.upscalePipeline, c.scale, c.taaOn, c.taaPipeline), c.expected);
    }
}

TEST(FrameRules, UpscalerRunsOnlyBelowScale0999WithItsPipeline) {
    struct Case {
        bool on, pipeline;
        float scale;
        bool runs, motion;  // the upscaler, and the motion vectors with TAA off
    };
    const Case cases[] = {
        {true, true, 0.5f, true, true},     {true, true, 0.998f, true, true}, {true, true, 0.999f, false, false},
        {true, true, 1.0f, false, false},   {false, true, 0.5f, false, false}, {true, false, 0.5f, false, true},
        {true, true, 0.25f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.on << c.pipeline << " @" << c.scale);
        EXPECT_EQ(UpscalePassWanted(c.on, c.pipeline, c.scale), c.runs);
        // This rule is not told whether the upscale pipeline exists. With the upscaler on at 0.5
        // but no pipeline, motion vectors are still wanted though the upscaler does not run.
        EXPECT_EQ(MotionVectorPassWanted(false, c.on, c.scale), c.motion);
        // With TAA on, motion vectors are wanted in every row, whatever the upscaler does.
        EXPECT_TRUE(MotionVectorPassWanted(true, c.on, c.scale));
    }
}

TEST(FrameRules, SunScreenPositionOnScreenBehindAndBelow) {
    // A left-handed camera at the origin looks along +Z with +Y up, so a direction with positive z
    // lies ahead of it.
    const glm::mat4 proj = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 500.0f);
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 vp = proj * view;

    const SunScreenPosition ahead = ComputeSunScreenPosition(glm::vec3(0.0f, 0.2f, 1.0f), glm::vec3(0.0f), vp);
    EXPECT_EQ(ahead.onScreen, 1.0f);
    EXPECT_NEAR(ahead.position.x, 0.5f, 1e-4f);
    // A sun above the view axis has y over 0.5, so y grows upwards here.
    EXPECT_GT(ahead.position.y, 0.5f);

    const SunScreenPosition behind = ComputeSunScreenPosition(glm::vec3(0.0f, 0.2f, -1.0f), glm::vec3(0.0f), vp);
    EXPECT_EQ(behind.onScreen, 0.0f);
    // Behind the camera the clip-space w is negative and dividing by it would mirror the point
    // onto the screen, so the centre is returned with the flag at 0.
    EXPECT_EQ(behind.position, glm::vec2(0.5f, 0.5f));

    // This direction is the first one mirrored downwards and still falls inside the 60 degree
    // view. It counts as off screen because it points below the horizon.
    const SunScreenPosition below = ComputeSunScreenPosition(glm::vec3(0.0f, -0.2f, 1.0f), glm::vec3(0.0f), vp);
    EXPECT_EQ(below.onScreen, 0.0f);

    // A zero vector gives no direction to project.
    const SunScreenPosition none = ComputeSunScreenPosition(glm::vec3(0.0f), glm::vec3(0.0f), vp);
    EXPECT_EQ(none.onScreen, 0.0f);
}

TEST(FrameRules, CompositeBlockLayoutMatchesTheShader) {
    // The last field starts at 192 and is a 64-byte matrix, which fills the block to 256 with no
    // tail padding. Moving or resizing a field shifts those after it, so the shader's declaration
    // has to change along with the struct.
    EXPECT_EQ(sizeof(CompositePC), 256u);
    EXPECT_EQ(offsetof(CompositePC, ssaoEnabled), 20u);
    EXPECT_EQ(offsetof(CompositePC, colorSaturation), 88u);
    EXPECT_EQ(offsetof(CompositePC, bloomEnabled), 96u);
    EXPECT_EQ(offsetof(CompositePC, tonemapMode), 112u);
    EXPECT_EQ(offsetof(CompositePC, fxaaEnabled), 128u);
    EXPECT_EQ(offsetof(CompositePC, sunScreenPos), 136u);
    EXPECT_EQ(offsetof(CompositePC, sunOnScreen), 144u);
    EXPECT_EQ(offsetof(CompositePC, renderScale), 164u);
    EXPECT_EQ(offsetof(CompositePC, preRotation), 172u);
    EXPECT_EQ(offsetof(CompositePC, auroraCameraPos), 176u);
    EXPECT_EQ(offsetof(CompositePC, auroraInvViewProj), 192u);
}

TEST(FrameRules, CompositeBlockFollowsTheSettings) {
    RendererSettings settings;
    CompositeInputs inputs;
    // Filled from untouched defaults first. The later steps keep changing the same settings and
    // inputs, so each result depends on the steps before it and their order matters.
    CompositePC pc = FillCompositePC(settings, inputs);
    EXPECT_EQ(pc.ssaoRadius, 0.5f);
    EXPECT_EQ(pc.nearPlane, 0.1f);
    EXPECT_EQ(pc.farPlane, 500.0f);
    EXPECT_EQ(pc.ssaoEnabled, 1.0f);
    EXPECT_EQ(pc.ssrEnabled, 1.0f);
    EXPECT_EQ(pc.dofEnabled, 0.0f);
    EXPECT_EQ(pc.bloomEnabled, 0.0f);  // bloom is never the composite's
    EXPECT_EQ(pc.bloomThreshold, 1.0f);
    EXPECT_EQ(pc.fxaaEnabled, 1.0f);
    EXPECT_EQ(pc.tonemapMode, 0.0f);
    EXPECT_EQ(pc.ditherStrength, 1.0f / 255.0f);
    EXPECT_EQ(pc.renderScale, 1.0f);
    EXPECT_EQ(pc.rtAOVizEnabled, 0.0f);
    EXPECT_EQ(pc.auroraInvViewProj, glm::mat4(1.0f));

    settings.renderScale = 0.5f;
    settings.tonemap = 3;
    settings.rtAoViz = true;
    settings.exposure = -1.0f;
    inputs.preRotation = 1;
    inputs.cameraPosition = glm::vec3(1.0f, 2.0f, 3.0f);
    pc = FillCompositePC(settings, inputs);
    EXPECT_EQ(pc.renderScale, 0.5f);  // edge-adaptive upscale on by default
    EXPECT_EQ(pc.tonemapMode, 3.0f);
    EXPECT_EQ(pc.rtAOVizEnabled, 0.0f);  // no RT AO effect created
    EXPECT_EQ(pc.exposureStops, -1.0f);
    EXPECT_EQ(pc.preRotation, 1.0f);
    EXPECT_EQ(pc.auroraCameraPos, glm::vec4(1.0f, 2.0f, 3.0f, 0.0f));

    settings.compositeEasu = false;
    inputs.rtAoCreated = true;
    pc = FillCompositePC(settings, inputs);
    // The setting is still 0.5, but with compositeEasu off the block reports full scale.
    EXPECT_EQ(pc.renderScale, 1.0f);
    // rtAoViz was set in the step before; it takes effect only now that the effect exists.
    EXPECT_EQ(pc.rtAOVizEnabled, 1.0f);

    // Reflections the frame traced already are not added again from the screen.
    inputs.reflectionsTraced = true;
    pc = FillCompositePC(settings, inputs);
    EXPECT_EQ(pc.ssrEnabled, 0.0f);
}

}  // namespace
}  // namespace kavo::test
