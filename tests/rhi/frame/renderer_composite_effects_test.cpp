// The composite's screen-space effects, insets and debug views on lavapipe,
// with the validation layer and its synchronization checks on: a frame whose
// HDR target and depth buffer are cleared to known rectangles goes through
// the composite alone (bloom, TAA, FXAA, vignette, dither, lens flare and the
// tone curve's shoulder off unless a case turns them on) and the displayed
// picture is compared with the effect's formula.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/rhi/formats/image_decoder.h"
#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/textures/environment_placeholders.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/renderer.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/frame/post_pass_fixture.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

/// A rectangle of the HDR target cleared to one colour.
struct ColourRect {
    int x, y, w, h;
    glm::vec3 colour;
};

/// A rectangle of the depth buffer cleared to one depth.
struct DepthRect {
    int x, y, w, h;
    float depth;
};

/// The stored depth whose linear depth (near 0.1, far 500) is `metres`.
float DepthForDistance(float metres) {
    return (500.0f - 50.0f / metres) / 499.9f;
}

/// The displayed picture, 8 bits per channel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    [[nodiscard]] glm::ivec3 At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

double SrgbEncode(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

constexpr float kLensWeights[8] = {0.197f, 0.175f, 0.121f, 0.066f, 0.028f, 0.0093f, 0.0024f, 0.0005f};

class CompositeEffectsTest : public PostPassTest {
protected:
    void SetUp() override {
        // Odd sizes: the pixel in the middle sits on the screen centre.
        windowWidth = 129;
        windowHeight = 33;
        shareRendererInSuite = true;
        PostPassTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NE(renderer->composite->Pipeline(), nullptr);
        width = static_cast<int>(renderer->renderWidth);
        height = static_cast<int>(renderer->renderHeight);
        ASSERT_EQ(width, windowWidth);
        ASSERT_EQ(height, windowHeight);
        const rhi::Format format = renderer->swapchain->GetFormat();
        srgbChain = format == rhi::Format::BGRA8Srgb || format == rhi::Format::RGBA8Srgb;

        rhi::RendererSettings& s = renderer->settings;
        s.taa = false;
        s.fxaa = false;
        s.bloom = false;
        s.vignette = 0.0f;
        s.dither = 0.0f;
        s.lensFlare = 0.0f;
        s.exposure = 0.0f;
        s.tonemap = 4;  // clamp only
        s.gradeSaturation = 1.0f;
        s.gradeContrast = 1.0f;
        s.aerial = false;
        s.fog = false;
        s.fogGodrays = 0.0f;
        s.ssr = false;
        AllEffectsOff();

        // A known sky colour in place of the atmosphere's table: the fog
        // and the distance-field view read it.
        skyLut = MakeImage(kSky);
        renderer->vk->environmentImages.skyViewLut = skyLut.view;
        renderer->WriteSkyViewLUTDescriptor();
    }

    void TearDown() override {
        if (renderer && renderer->device) {
            renderer->device->WaitIdle();
            rhi::EnvironmentImages& images = renderer->vk->environmentImages;
            images.skyViewLut = VK_NULL_HANDLE;
            images.screenProbe = {};
            images.probeUpsample = {};
            for (rhi::OwnedImage* image : {&skyLut, &probe, &upsample}) {
                rhi::DestroyOwnedImage(renderer->device->GetDevice(), *image);
            }
        }
        PostPassTest::TearDown();
    }

    void AllEffectsOff() {
        renderer->ssaoEnabled = false;
        renderer->contactShadowsEnabled = false;
        renderer->depthOfFieldEnabled = false;
        renderer->motionBlurEnabled = false;
        renderer->chromaticAberrationEnabled = false;
        renderer->settings.ssr = false;
        renderer->settings.fog = false;
    }

    rhi::OwnedImage MakeImage(const glm::vec3& value) {
        rhi::OwnedImageDesc desc;
        desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
        desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        return rhi::CreateClearedImage(*renderer->device, desc, VkClearColorValue{{value.r, value.g, value.b, 1.0f}});
    }

    /// One frame of the given HDR and depth rectangles over black at depth 1
    /// (sky), captured from the swap chain.
    Picture Frame(const std::vector<ColourRect>& colours, const std::vector<DepthRect>& depths) {
        renderer->BeginFrame();
        EXPECT_TRUE(renderer->IsFrameBegun());
        const VkCommandBuffer cmd = renderer->FrameCommandBuffer()->GetHandle();
        for (const ColourRect& r : colours) {
            VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
            clear.clearValue.color = {{r.colour.r, r.colour.g, r.colour.b, 1.0f}};
            const VkClearRect rect{{{r.x, r.y}, {static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h)}},
                                   0, 1};
            vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
        }
        for (const DepthRect& r : depths) {
            VkClearAttachment clear{VK_IMAGE_ASPECT_DEPTH_BIT, 0, {}};
            clear.clearValue.depthStencil = {r.depth, 0};
            const VkClearRect rect{{{r.x, r.y}, {static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h)}},
                                   0, 1};
            vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
        }
        renderer->RequestSwapchainCapture();
        renderer->EndFrame();
        Picture picture;
        const std::string path = m_dir / "frame.png";
        EXPECT_TRUE(renderer->CaptureSwapchainToPNG(path));
        int channels = 0;
        std::uint8_t* pixels = rhi::DecodeImageRGBA(path, &picture.width, &picture.height, &channels);
        if (pixels != nullptr) {
            picture.rgba.assign(pixels, pixels + static_cast<std::size_t>(picture.width) * picture.height * 4);
            std::free(pixels);
        }
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.height, height);
        return picture;
    }

    /// The byte a linear colour channel is displayed as: `raw` for what the
    /// shader writes after its gamma step (insets, debug views).
    [[nodiscard]] int Byte(double linear, bool raw = false) const {
        if (srgbChain) {
            return static_cast<int>(std::lround(255.0 * SrgbEncode(linear)));
        }
        const double c = std::clamp(linear, 0.0, 1.0);
        return static_cast<int>(std::lround(255.0 * (raw ? c : std::pow(c, 0.454545468))));
    }
    [[nodiscard]] glm::ivec3 Bytes(const glm::vec3& c, bool raw = false) const {
        return {Byte(c.r, raw), Byte(c.g, raw), Byte(c.b, raw)};
    }
    [[nodiscard]] glm::vec2 PixelUV(int x, int y) const {
        return {(static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                (static_cast<float>(y) + 0.5f) / static_cast<float>(height)};
    }

    /// Vertical stripes one pixel wide: even columns `even`, odd ones `odd`.
    [[nodiscard]] std::vector<ColourRect> Stripes(const glm::vec3& even, const glm::vec3& odd) const {
        std::vector<ColourRect> rects;
        for (int x = 0; x < width; ++x) {
            rects.push_back({x, 0, 1, height, (x % 2) == 0 ? even : odd});
        }
        return rects;
    }
    [[nodiscard]] std::vector<ColourRect> Fill(const glm::vec3& colour) const {
        return {{0, 0, width, height, colour}};
    }

    static constexpr glm::vec3 kSky{0.5f, 0.25f, 0.125f};
    int width = 0;
    int height = 0;
    bool srgbChain = false;
    rhi::OwnedImage skyLut;
    rhi::OwnedImage probe;
    rhi::OwnedImage upsample;

private:
    TempDir m_dir;
};

/// Every channel of every pixel within `tolerance` of the expectation.
void ExpectPicture(const Picture& picture, const std::function<glm::ivec3(int, int)>& expected, int tolerance,
                   const std::string& what) {
    int misses = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const glm::ivec3 want = expected(x, y);
            const glm::ivec3 got = picture.At(x, y);
            const glm::ivec3 diff = glm::abs(got - want);
            if (std::max({diff.x, diff.y, diff.z}) > tolerance && ++misses <= 5) {
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is (" << got.x << ", " << got.y << ", "
                              << got.z << "), expected (" << want.x << ", " << want.y << ", " << want.z << ")";
            }
        }
    }
    EXPECT_EQ(misses, 0) << what;
}

// Occlusion, contact shadows and reflections leave a flat depth (factor
// exactly 1, Fresnel 0) and every sky pixel untouched; a wall just behind a
// nearer block does get its contact shadow.
TEST_F(CompositeEffectsTest, FlatDepthAndSkyAreUntouchedByOcclusionContactShadowsAndReflections) {
    const std::vector<ColourRect> stripes = Stripes({0.75f, 0.5f, 0.25f}, {0.25f, 0.5f, 0.75f});
    const struct {
        const char* name;
        std::vector<DepthRect> depth;
        int untouchedFromX;  // columns from here on must not change
    } cases[] = {
        {"flat depth", {{0, 0, width, height, 0.5f}}, 0},
        // A wall on the left, a block 0.3 m in front of it in the middle,
        // sky on the right.
        {"sky beside geometry",
         {{0, 0, 40, height, DepthForDistance(1.5f)}, {40, 0, 40, height, DepthForDistance(1.2f)}},
         80},
    };
    for (const auto& c : cases) {
        AllEffectsOff();
        const Picture off = Frame(stripes, c.depth);
        renderer->ssaoEnabled = true;
        renderer->contactShadowsEnabled = true;
        renderer->settings.ssr = true;
        const Picture on = Frame(stripes, c.depth);
        ExpectPicture(
            on, [&](int x, int y) { return x >= c.untouchedFromX ? off.At(x, y) : on.At(x, y); }, 0, c.name);
        if (c.untouchedFromX > 0) {
            bool darker = false;
            for (int x = 34; x < 40; ++x) {
                darker = darker || on.At(x, height / 2).y < off.At(x, height / 2).y;
            }
            EXPECT_TRUE(darker) << "the wall beside the nearer block shows no contact shadow";
        }
    }
}

// A sky pixel is fogged as at 500 m; the fog thins towards the top of the
// screen with the height falloff. Occlusion, contact shadows, reflections and
// aerial perspective, all on, leave the sky alone.
TEST_F(CompositeEffectsTest, SkyIsFoggedAsAtFiveHundredMetresThinningUpwards) {
    renderer->ssaoEnabled = true;
    renderer->contactShadowsEnabled = true;
    rhi::RendererSettings& s = renderer->settings;
    s.ssr = true;
    s.aerial = true;
    s.fog = true;
    s.fogDensity = 0.008f;
    s.fogHeight = 0.15f;
    const glm::vec3 scene{0.0625f, 0.75f, 0.25f};
    const Picture picture = Frame(Fill(scene), {});
    const double distanceTerm = 1.0 - std::exp(-0.008 * 495.0);
    ExpectPicture(
        picture,
        [&](int x, int y) {
            const glm::vec2 uv = PixelUV(x, y);
            const double height = std::exp(-0.15 * std::max(0.5 - uv.y, 0.0) * 10.0);
            const float amount = static_cast<float>(distanceTerm * height);
            return Bytes(glm::mix(scene, kSky, amount));
        },
        1, "fogged sky");
    // The bottom half carries the full distance term: nearly all sky colour.
    EXPECT_NEAR(picture.At(0, height - 1).y, Byte(0.25 + (0.75 - 0.25) * (1.0 - distanceTerm)), 1);
}

// The five tone curves as defined: each gives linear light except AgX's
// fitted polynomial, whose result is already display-encoded.
double AcesCurve(double x) { return std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0); }
double ReinhardCurve(double x) { return x / (1.0 + x); }
double AgxDisplayCurve(double x) {
    // Grey stays grey through the inset matrix: each row sums to about 1.
    const double rowSum = 0.84247905 + 0.078433603 + 0.0792237446;
    const double v = std::log2(std::max(x * rowSum, 0.00001));
    const double t = std::clamp((v + 12.4739304) / 16.5, 0.0, 1.0);
    const double p = 15.5 * std::pow(t, 6) - 40.14 * std::pow(t, 5) + 31.96 * std::pow(t, 4) - 6.868 * std::pow(t, 3) +
                     0.4298 * t * t + 0.1191 * t - 0.00232;
    return std::clamp(p, 0.0, 1.0);
}
double NeutralCurve(double x) {
    const double offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    const double peak = x - offset;
    if (peak < 0.76) {
        return std::clamp(peak, 0.0, 1.0);
    }
    // A grey is its own peak, so the desaturation toward the new peak
    // leaves it at the new peak.
    return std::clamp(1.0 - 0.24 * 0.24 / (peak + 0.24 - 0.76), 0.0, 1.0);
}

// Each tone curve shows a flat grey at the level its own definition gives on
// screen: the composite encodes for the display once, whichever curve ran
// (AgX's display-encoded result was encoded a second time, so mid grey showed
// at about 186 instead of about 125).
TEST_F(CompositeEffectsTest, EveryToneCurveShowsGreyAtItsOwnLevel) {
    for (const double grey : {0.18, 0.05, 1.0, 4.0}) {
        const struct {
            int mode;
            const char* name;
            int shown;
        } curves[] = {
            {0, "ACES", Byte(AcesCurve(grey))},
            {1, "Reinhard", Byte(ReinhardCurve(grey))},
            {2, "AgX", static_cast<int>(std::lround(255.0 * AgxDisplayCurve(grey)))},
            {3, "PBR Neutral", Byte(NeutralCurve(grey))},
            {4, "clamp", Byte(std::min(grey, 1.0))},
        };
        for (const auto& curve : curves) {
            renderer->settings.tonemap = static_cast<std::uint32_t>(curve.mode);
            const Picture picture = Frame(Fill(glm::vec3(static_cast<float>(grey))), {});
            ExpectPicture(
                picture, [&](int, int) { return glm::ivec3(curve.shown); }, 2,
                std::string(curve.name) + " at " + std::to_string(grey));
        }
    }
}

// Fog with density 0 (and no god rays) leaves the picture exactly as fog off.
TEST_F(CompositeEffectsTest, FogDensityZeroEqualsFogOff) {
    const std::vector<ColourRect> stripes = Stripes({0.9f, 0.4f, 0.1f}, {0.1f, 0.3f, 0.6f});
    const std::vector<DepthRect> depth = {{0, 0, 50, height, 0.2f}, {50, 0, 40, 20, 0.999f}};
    const Picture off = Frame(stripes, depth);
    renderer->settings.fog = true;
    renderer->settings.fogDensity = 0.0f;
    renderer->settings.fogGodrays = 0.0f;
    const Picture zero = Frame(stripes, depth);
    EXPECT_EQ(zero.rgba, off.rgba);
}

// With the sun on screen and a path of sky only, the fog colour gains the
// tint (1, 0.9, 0.7) x intensity x (1 - distance to the sun); pixels more
// than one screen unit away gain nothing, and lose nothing.
TEST_F(CompositeEffectsTest, GodRaysTintBySunDistanceAndNeverSubtract) {
    // The sun straight up projects to the top-left corner of the screen.
    renderer->sunDirection = {0.0f, 1.0f, 0.0f};
    renderer->lastCameraPosition = glm::vec3(0.0f);
    glm::mat4 vp(1.0f);
    vp[1] = glm::vec4(-1.0f, -1.0f, 0.0f, 1.0f);
    renderer->lastViewProj = vp;
    const rhi::SunScreenPosition sun = rhi::ComputeSunScreenPosition(renderer->sunDirection, glm::vec3(0.0f), vp);
    ASSERT_EQ(sun.onScreen, 1.0f);

    rhi::RendererSettings& s = renderer->settings;
    s.fog = true;
    s.fogDensity = 10.0f;  // fog colour only
    s.fogHeight = 0.0f;
    s.fogGodrays = 0.5f;
    const Picture picture = Frame(Fill({0.0f, 0.0f, 0.0f}), {});
    int beyondOneUnit = 0;
    ExpectPicture(
        picture,
        [&](int x, int y) {
            const float distance = glm::length(sun.position - PixelUV(x, y));
            beyondOneUnit += distance > 1.0f ? 1 : 0;
            return Bytes(kSky + glm::vec3(1.0f, 0.9f, 0.7f) * 0.5f * std::max(1.0f - distance, 0.0f));
        },
        2, "god rays");
    EXPECT_GT(beyondOneUnit, 0) << "no pixel lies more than one unit from the sun";
}

/// Depth of field, motion blur, aberration and the lens streak: a suite of
/// their own, so no CTest test grows long.
class CompositeLensTest : public CompositeEffectsTest {};

// A pixel at the focus distance keeps its sharp colour; one far out of focus
// is blurred.
TEST_F(CompositeLensTest, DepthOfFieldLeavesThePixelInFocusSharp) {
    const std::vector<ColourRect> stripes = Stripes({0.125f, 0.125f, 0.125f}, {0.75f, 0.75f, 0.75f});
    const std::vector<DepthRect> depth = {{0, 0, 64, height, DepthForDistance(10.0f)}, {64, 0, 65, height, 0.5f}};
    const Picture sharp = Frame(stripes, depth);
    renderer->depthOfFieldEnabled = true;
    const Picture dof = Frame(stripes, depth);
    ExpectPicture(dof, [&](int x, int y) { return x < 64 ? sharp.At(x, y) : dof.At(x, y); }, 0, "in focus");
    EXPECT_NE(dof.At(100, height / 2), sharp.At(100, height / 2)) << "out of focus, yet sharp";
}

// Motion blur and chromatic aberration work away from the screen centre:
// the centre pixel is untouched, and the aberration never changes green.
TEST_F(CompositeLensTest, MotionBlurAndAberrationSpareTheCentre) {
    const std::vector<ColourRect> stripes = Stripes({1.0f, 0.5f, 0.0f}, {0.0f, 0.25f, 1.0f});
    const Picture plain = Frame(stripes, {});
    const struct {
        const char* name;
        bool* flag;
        bool greenKept;
    } cases[] = {
        {"motion blur", &renderer->motionBlurEnabled, false},
        {"chromatic aberration", &renderer->chromaticAberrationEnabled, true},
    };
    for (const auto& c : cases) {
        AllEffectsOff();
        *c.flag = true;
        const Picture on = Frame(stripes, {});
        EXPECT_EQ(on.At(width / 2, height / 2), plain.At(width / 2, height / 2)) << c.name;
        EXPECT_NE(on.At(1, 1), plain.At(1, 1)) << c.name << " changes nothing at the corner";
        if (c.greenKept) {
            ExpectPicture(
                on, [&](int x, int y) { return glm::ivec3(on.At(x, y).x, plain.At(x, y).y, on.At(x, y).z); }, 0,
                c.name);
        }
    }
}

// A very bright texel (over 10 x the bloom threshold) draws a horizontal
// streak over every pixel of its reach: the taps lie two pixels apart and
// read between two texels, so pixels 2i - 1 and 2i away both carry weight i
// times what half the texel exceeds the threshold by, tinted. A texel that
// is merely bright (a lit face, 8 x the threshold) draws none: a streak fed
// by such texels through sparse taps banded every lit face.
TEST_F(CompositeLensTest, LensFlareStreaksOnlyAVeryBrightTexelOverEveryPixelOfItsReach) {
    renderer->settings.lensFlare = 0.1f;
    renderer->settings.bloomThreshold = 1.0f;
    const int cx = width / 2;
    const int cy = height / 2;
    const glm::vec3 tint{0.75f, 0.85f, 1.05f};
    const Picture picture = Frame({{cx, cy, 1, 1, glm::vec3(40.0f)}}, {});
    ExpectPicture(
        picture,
        [&](int x, int y) {
            if (y != cy) {
                return glm::ivec3(0);
            }
            const int k = std::abs(x - cx);
            if (k == 0) {
                return Bytes(glm::vec3(1.0f));
            }
            if (k > 14) {
                return glm::ivec3(0);
            }
            return Bytes((0.5f * 40.0f - 10.0f) * kLensWeights[(k + 1) / 2] * 0.1f * tint);
        },
        1, "lens streak");
    const Picture lit = Frame({{cx, cy, 1, 1, glm::vec3(8.0f)}}, {});
    ExpectPicture(
        lit, [&](int x, int y) { return x == cx && y == cy ? Bytes(glm::vec3(1.0f)) : glm::ivec3(0); }, 1,
        "a lit texel's streak");
}

/// The insets, the full-screen views and the run through resizes.
class CompositeViewsTest : public CompositeEffectsTest {};

// The insets replace the picture strictly inside their corner rectangles
// only; with nothing written by their owners they show the placeholders
// (depth 0 in the shadow atlas, empty distance fields).
TEST_F(CompositeViewsTest, InsetsChangeOnlyTheirRectangles) {
    // The baked mesh volumes now fill binding 5 at start-up: put the
    // placeholders back, so the insets show what an owner that wrote
    // nothing leaves.
    renderer->device->WaitIdle();
    rhi::WriteEnvironmentPlaceholders(renderer->device->GetDevice(), renderer->vk->environmentPlaceholders,
                                      renderer->vk->hdrEnvironmentSet);
    const glm::vec3 grey{0.5f, 0.5f, 0.5f};
    const glm::vec3 emptyField{0.05f, 0.0f, 0.0f};
    const struct {
        const char* name;
        bool vsm;
        std::uint32_t viz;
        glm::vec2 lo, hi;
        glm::vec3 inside;
    } cases[] = {
        {"shadow atlas", true, 0, {0.74f, 0.74f}, {0.99f, 0.99f}, glm::vec3(0.0f)},
        {"mesh field 1", false, 1, {0.01f, 0.74f}, {0.26f, 0.99f}, emptyField},
        {"mesh field 3", false, 3, {0.01f, 0.74f}, {0.26f, 0.99f}, emptyField},
        {"mesh field 4 for mode 4", false, 4, {0.01f, 0.74f}, {0.26f, 0.99f}, emptyField},
        {"global field", false, 5, {0.01f, 0.74f}, {0.26f, 0.99f}, emptyField},
    };
    for (const auto& c : cases) {
        renderer->settings.vsmDebug = c.vsm;
        renderer->settings.auroraSdfViz = c.viz;
        const Picture picture = Frame(Fill(grey), {});
        int insideCount = 0;
        ExpectPicture(
            picture,
            [&](int x, int y) {
                const glm::vec2 uv = PixelUV(x, y);
                const bool inside = uv.x > c.lo.x && uv.y > c.lo.y && uv.x < c.hi.x && uv.y < c.hi.y;
                insideCount += inside ? 1 : 0;
                return inside ? Bytes(c.inside, true) : Bytes(grey);
            },
            1, c.name);
        EXPECT_GT(insideCount, 0) << c.name;
    }
}

// A full-screen view shows its source's values everywhere, with no exposure,
// tone curve, grading or shader gamma applied.
TEST_F(CompositeViewsTest, FullScreenViewsShowTheirSourceUntoned) {
    const glm::vec3 probeValue{0.25f, 0.5f, 0.75f};
    const glm::vec3 upsampleValue{0.75f, 0.5f, 0.125f};
    probe = MakeImage(probeValue);
    upsample = MakeImage(upsampleValue);
    rhi::EnvironmentImages& images = renderer->vk->environmentImages;
    images.screenProbe = {probe.view, renderer->vk->environmentPlaceholders.linear};
    images.probeUpsample = {upsample.view, renderer->vk->environmentPlaceholders.linear};
    renderer->WriteScreenProbeDescriptor();
    renderer->WriteProbeUpsampleDescriptor();

    rhi::RendererSettings& s = renderer->settings;
    s.tonemap = 0;  // ACES
    s.exposure = 1.0f;
    s.gradeContrast = 1.5f;
    s.dither = 0.5f;
    const struct {
        const char* name;
        std::uint32_t viz;
        glm::vec3 shown;
    } cases[] = {
        {"probe irradiance", 7, probeValue},
        {"upsampled probes", 8, upsampleValue},
        // The empty global field: every ray misses and shows the sky table.
        {"distance-field march", 6, kSky},
        {"surface cache (placeholder)", 9, glm::vec3(0.0f)},
    };
    for (const auto& c : cases) {
        s.auroraSdfViz = c.viz;
        const Picture picture = Frame(Fill({0.5f, 0.5f, 0.5f}), {{0, 0, width, height, 0.5f}});
        ExpectPicture(picture, [&](int, int) { return Bytes(c.shown, true); }, 1, c.name);
    }
}

// Every effect, inset and view at three sizes and through resizes, with the
// validation layer's synchronization checks: TearDown fails on any message,
// including a descriptor of the environment sets left unwritten.
TEST_F(CompositeViewsTest, EveryEffectAndViewRunsCleanThroughResizes) {
    renderer->ssaoEnabled = true;
    renderer->contactShadowsEnabled = true;
    renderer->depthOfFieldEnabled = true;
    renderer->motionBlurEnabled = true;
    renderer->chromaticAberrationEnabled = true;
    rhi::RendererSettings& s = renderer->settings;
    s.ssr = true;
    s.fog = true;
    s.fogGodrays = 0.5f;
    s.aerial = true;
    s.lensFlare = 1.0f;
    s.vsmDebug = true;
    s.fxaa = true;
    s.dither = 1.0f / 255.0f;
    s.vignette = 0.4f;
    renderer->sunDirection = {0.0f, 1.0f, 0.0f};
    glm::mat4 vp(1.0f);
    vp[1] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    renderer->lastViewProj = vp;
    const struct {
        std::uint32_t width, height;
    } sizes[] = {{129, 33}, {64, 48}, {17, 9}, {129, 33}};
    for (const auto& size : sizes) {
        SDL_SetWindowSize(window, static_cast<int>(size.width), static_cast<int>(size.height));
        SDL_PumpEvents();
        SDL_Delay(20);
        SDL_PumpEvents();
        renderer->Resize(size.width, size.height);
        width = static_cast<int>(renderer->renderWidth);
        height = static_cast<int>(renderer->renderHeight);
        ASSERT_EQ(renderer->renderWidth, size.width);
        for (std::uint32_t viz = 0; viz <= 10; ++viz) {
            s.auroraSdfViz = viz;
            s.rtAoViz = viz == 0;
            const Picture picture =
                Frame({{0, 0, width / 2, height, glm::vec3(2.0f)}}, {{0, 0, width / 3, height, 0.4f}});
            EXPECT_EQ(picture.width, width) << size.width << "x" << size.height << " view " << viz;
        }
    }
}

}  // namespace
}  // namespace kavo::test
