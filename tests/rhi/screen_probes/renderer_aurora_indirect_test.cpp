// The screen probes inside a whole renderer: made at start-up and on every
// resize, run in the frame, and read by the scene shader as its diffuse
// indirect light while r.aurora.indirect is on.

#include <gtest/gtest.h>

#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/screen_probes/screen_probes.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

class AuroraIndirectTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        // The layer's allocations stay symbolised for the leak checker.
        KeepValidationLayerMapped();
        WindowedRendererTest::SetUp();
    }

    void Frames(int count) { DrawSceneFrames(world, glm::vec3(0.0f, 3.0f, -6.0f), glm::vec3(0.0f, 0.0f, 2.0f), count); }

    /// The bytes of the RGBA16F upsample, which the probe pass wrote and the
    /// scene shader reads (left so).
    std::vector<std::uint8_t> ReadUpsample() {
        const rhi::ScreenProbes& sp = *renderer->screenProbes;
        return ReadImageLayers(*renderer->device, sp.Upsample().image, VK_IMAGE_ASPECT_COLOR_BIT,
                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                               {sp.UpsampleWidth(), sp.UpsampleHeight(), 1}, 8, 0, 1);
    }

    /// The ground's HDR texels (the bottom rows of the picture) after one frame.
    std::vector<float> GroundAfterFrame() {
        Frames(1);
        const std::uint32_t rows = renderer->renderHeight / 4;
        return ReadHdrRegion(*renderer, 0, renderer->renderHeight - rows, renderer->renderWidth, rows);
    }

    core::World world;
};

// The indirect term lights the ground by the upsampled irradiance times the
// intensity, so the light it adds doubles from intensity 1 to 2. With the
// probe pass off the upsample keeps giving the same irradiance.
TEST_F(AuroraIndirectTest, IndirectTermScalesWithIntensityAndOutlivesTheProbePass) {
    renderer->settings.deviceSynchronizationValidation = true;
    LogCapture log;
    ASSERT_TRUE(InitializeRenderer());
    EXPECT_TRUE(log.Has("Aurora screen probes ready (6x4 RGBA16F, 0 KB, tile 16 px)"));
    EXPECT_TRUE(log.Has("Aurora probe upsample ready (96x64 RGBA16F, 48 KB)"));
    renderer->settings.taa = false;
    renderer->settings.bloom = false;
    renderer->settings.auroraProbes = true;  // a software device starts both off
    renderer->settings.auroraUpsample = true;
    // The first frame only records the depth the probes stand on.
    Frames(3);
    EXPECT_EQ(renderer->screenProbes->FrameCounter(), 2u);

    renderer->settings.auroraProbes = false;
    Frames(1);
    EXPECT_EQ(renderer->screenProbes->FrameCounter(), 2u);
    const std::vector<std::uint8_t> irradiance = ReadUpsample();

    renderer->settings.auroraIndirect = false;
    const std::vector<float> off = GroundAfterFrame();
    renderer->settings.auroraIndirect = true;
    renderer->settings.auroraIndirectIntensity = 0.0f;
    const std::vector<float> none = GroundAfterFrame();
    renderer->settings.auroraIndirectIntensity = 1.0f;
    const std::vector<float> one = GroundAfterFrame();
    renderer->settings.auroraIndirectIntensity = 2.0f;
    const std::vector<float> two = GroundAfterFrame();
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(one.size(), two.size());
    EXPECT_EQ(ReadUpsample(), irradiance);

    double added = 0.0;
    double changedFromOff = 0.0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (i % 4 == 3) {
            continue;
        }
        const float d1 = one[i] - none[i];
        const float d2 = two[i] - none[i];
        EXPECT_NEAR(d2, 2.0f * d1, 0.01f * std::abs(d2) + 2e-3f) << "texel value " << i;
        added += d1;
        changedFromOff += std::abs(one[i] - off[i]);
    }
    EXPECT_GT(added / static_cast<double>(one.size()), 0.002);
    EXPECT_GT(changedFromOff / static_cast<double>(one.size()), 0.005);

    // The upsample switched off too: its image stays as it was.
    renderer->settings.auroraUpsample = false;
    Frames(2);
    EXPECT_EQ(ReadUpsample(), irradiance);
}

// A resize makes both images again at the new render size (here half the
// window's, the swap chain keeping the window's size) and restarts the probe
// counter; so does the temporal reset. The first frame after each only
// records the depth the probes stand on: the copy before it was of another
// view.
TEST_F(AuroraIndirectTest, ResizeAndTemporalResetRestartTheProbes) {
    ASSERT_TRUE(InitializeRenderer());
    renderer->settings.auroraProbes = true;  // a software device starts both off
    renderer->settings.auroraUpsample = true;
    Frames(2);
    EXPECT_EQ(renderer->screenProbes->FrameCounter(), 1u);
    LogCapture log;
    renderer->settings.renderScale = 0.5f;
    renderer->Resize(static_cast<std::uint32_t>(windowWidth), static_cast<std::uint32_t>(windowHeight));
    EXPECT_TRUE(log.Has("Aurora screen probes ready (3x2 RGBA16F, 0 KB, tile 16 px)"));
    EXPECT_TRUE(log.Has("Aurora probe upsample ready (48x32 RGBA16F, 12 KB)"));
    const rhi::ScreenProbes& sp = *renderer->screenProbes;
    EXPECT_EQ(sp.FrameCounter(), 0u);
    EXPECT_EQ(sp.UpsampleWidth(), 48u);
    EXPECT_EQ(renderer->vk->environmentImages.probeUpsample.view, sp.Upsample().view);
    Frames(2);
    EXPECT_EQ(sp.FrameCounter(), 1u);
    renderer->ResetTemporalHistory();
    EXPECT_EQ(sp.FrameCounter(), 0u);
    Frames(1);
    EXPECT_EQ(sp.FrameCounter(), 0u);
    Frames(1);
    EXPECT_EQ(sp.FrameCounter(), 1u);
}

}  // namespace
}  // namespace kavo::test
