// The probe volume inside the renderer's frames on lavapipe, with the
// validation layer and its synchronization checks, at 96x64 with TAA off, the
// other ray-traced effects off and a fixed camera over a small room open to
// the sky. The GI, reflection and probe images are read back as RGBA16F.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/ddgi/ddgi_volume.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_diffuse_gi.h"
#include "engine/rhi/private/raytracing/rt_reflections.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "engine/rhi/scene_ubo.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/raytracing/rt_effect_test_support.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

using Texels = std::vector<glm::vec4>;

void AddBox(core::World& world, const glm::vec3& centre, const glm::vec3& size, const glm::vec3& colour) {
    AddMaterialBox(world, centre, size, colour, 0.0f, 0.8f);
}

// A 7 x 7 m room with 3 m walls and no ceiling: the sun lights the floor
// and the walls facing it; the probe grid fills the room.
void BuildRoom(core::World& world) {
    AddBox(world, {0.0f, -0.1f, 0.0f}, {7.4f, 0.2f, 7.4f}, {0.8f, 0.8f, 0.8f});
    AddBox(world, {-3.6f, 1.5f, 0.0f}, {0.2f, 3.0f, 7.4f}, {0.8f, 0.2f, 0.2f});
    AddBox(world, {3.6f, 1.5f, 0.0f}, {0.2f, 3.0f, 7.4f}, {0.2f, 0.8f, 0.2f});
    AddBox(world, {0.0f, 1.5f, 3.6f}, {7.4f, 3.0f, 0.2f}, {0.8f, 0.8f, 0.8f});
    AddBox(world, {0.0f, 1.5f, -3.6f}, {7.4f, 3.0f, 0.2f}, {0.8f, 0.8f, 0.8f});
}

class DDGITest : public RTEffectWindowTest {
protected:
    DDGITest() { shareRendererInSuite = true; }

    // The diffuse GI it borrows from comes with it.
    std::vector<bool rhi::RendererSettings::*> TracedEffects() const override { return {&rhi::RendererSettings::ddgi}; }

    void StartTracingOrFail() override {
        RTEffectWindowTest::StartTracingOrFail();
        if (CannotGoOn()) {
            return;
        }
        ASSERT_TRUE(renderer->ddgi->Ready());
        renderer->settings.rtGi = false;
        renderer->settings.rtReflections = false;
        core::ConsoleSystem& console = core::ConsoleSystem::Get();
        EXPECT_EQ(console.Execute("r.ddgi.origin -3 0.4 -3"), "r.ddgi.origin = -3.000000 0.400000 -3.000000");
        EXPECT_EQ(console.Execute("r.ddgi.spacing 0.857143 0.8 0.857143"),
                  "r.ddgi.spacing = 0.857143 0.800000 0.857143");
        EXPECT_EQ(console.Execute("r.ddgi.blend 1"), "r.ddgi.blend = 1.000000");
        EXPECT_EQ(console.Execute("r.ddgi 1"), "r.ddgi = 1");
        renderer->sunDirection = glm::vec3(0.4f, 1.0f, 0.3f);
    }

    glm::mat4 ViewProj() const {
        const glm::mat4 view = glm::lookAtLH(kEye, glm::vec3(0.0f, 0.5f, 0.5f), glm::vec3(0.0f, 1.0f, 0.0f));
        return rhi::MakeCameraProjection(60.0f, static_cast<float>(windowWidth), static_cast<float>(windowHeight)) *
               view;
    }

    glm::ivec2 PixelOf(const glm::vec3& point) const { return RTEffectWindowTest::PixelOf(Camera(), point); }

    RTCamera Camera() const { return {kEye, ViewProj()}; }
    void Frame(core::World& world) { RTEffectWindowTest::Frame(world, Camera()); }

    // An RGBA16F image in `layout` (left there), as floats.
    Texels ReadHalfImage(VkImage image, std::uint32_t w, std::uint32_t h, VkImageLayout layout) {
        return ReadHalfTexels(
            *renderer->device, image, w, h, layout, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
            VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    }

    Texels ReadGI() {
        const rhi::RTEffectImage& image = renderer->rtGI->Effect().image;
        return ReadHalfImage(image.image.image, image.size.width, image.size.height,
                             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    Texels ReadReflections() {
        const rhi::RTEffectImage& image = renderer->rtReflections->Effect().image;
        return ReadHalfImage(image.image.image, image.size.width, image.size.height,
                             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }

    glm::vec4 At(const Texels& texels, int x, int y) const {
        return texels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(windowWidth) +
                         static_cast<std::size_t>(x));
    }

    static inline const glm::vec3 kEye{0.0f, 6.0f, -7.5f};
    // Inside the room: the floor's middle and the far wall's inner face.
    static inline const glm::vec3 kFloorPoint{0.0f, 0.0f, 1.0f};
    static inline const glm::vec3 kWallPoint{0.0f, 1.5f, 3.5f};
};

// Start-up logs the volume after RT GI; with r.ddgi on (and the per-pixel GI
// off) the "RT-GI" zone fills the GI image from the probes: the walls and
// floor of the room carry light, the sky pixels zero, and the scene
// uniforms ask for the GI image.
TEST_F(DDGITest, ProbeVolumeLightsTheRoomAndLeavesTheSkyDark) {
    if (!StartTracing()) {
        return;
    }
    EXPECT_EQ(LinesInLogOrder(StartLog(), {"RT GI ready", "DDGI ready (256 probes, 64 rays/probe, 320x80 atlas)"}),
              (std::vector<std::string>{"RT GI ready", "DDGI ready (256 probes, 64 rays/probe, 320x80 atlas)"}));

    core::World room;
    BuildRoom(room);
    const std::uint32_t giFrames = renderer->rtGI->Effect().frameCounter;
    for (int n = 0; n < 4; ++n) {
        Frame(room);
    }
    EXPECT_EQ(renderer->ddgi->FrameCounter(), 4u);
    EXPECT_EQ(renderer->rtGI->Effect().frameCounter, giFrames);  // the per-pixel trace did not run
    EXPECT_EQ(LastUniforms().rtGI, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    const Texels gi = ReadGI();
    // Top row: sky above the far wall.
    const glm::vec4 sky = At(gi, windowWidth / 2, 1);
    const glm::ivec2 floorPixel = PixelOf(kFloorPoint);
    const glm::ivec2 wallPixel = PixelOf(kWallPoint);
    const glm::vec4 floor = At(gi, floorPixel.x, floorPixel.y);
    const glm::vec4 wall = At(gi, wallPixel.x, wallPixel.y);
    EXPECT_EQ(sky, glm::vec4(0.0f));
    for (const glm::vec4& lit : {floor, wall}) {
        EXPECT_EQ(lit.a, 1.0f);
        EXPECT_GT(lit.r + lit.g + lit.b, 0.05f) << lit.r << " " << lit.g << " " << lit.b;
    }

    // The reset clears the five images and the counter.
    renderer->ResetTemporalHistory();
    EXPECT_EQ(renderer->ddgi->FrameCounter(), 0u);
    const rhi::DDGIVolume& v = *renderer->ddgi;
    struct Image {
        VkImage image;
        std::uint32_t w, h;
    };
    for (const Image& image : {Image{v.RayData().image, 64, 256}, Image{v.Irradiance().image, 320, 80},
                               Image{v.Depth().image, 576, 144}, Image{v.ProbeOffsets().image, 256, 1},
                               Image{v.Radiance().image, 320, 80}}) {
        for (const glm::vec4& t : ReadHalfImage(image.image, image.w, image.h, VK_IMAGE_LAYOUT_GENERAL)) {
            ASSERT_EQ(t, glm::vec4(0.0f)) << image.w << "x" << image.h;
        }
    }
}

// Glossy mode writes the reflection image (sky pixels zero, the room's
// surfaces the radiance atlas) and the scene reads it as its reflections
// while RT reflections are off; with them on it is ignored and they write
// the sky colour there as usual.
TEST_F(DDGITest, GlossyModeOnlyWhileRTReflectionsAreOff) {
    if (!StartTracing()) {
        return;
    }
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_EQ(console.Execute("r.ddgi.glossy 1"), "r.ddgi.glossy = 1");
    core::World room;
    BuildRoom(room);
    renderer->settings.rtReflections = true;
    EXPECT_FALSE(renderer->IsDDGIGlossyActive());
    for (int n = 0; n < 2; ++n) {
        Frame(room);
    }
    const glm::vec4 traced = At(ReadReflections(), windowWidth / 2, 1);
    EXPECT_GT(traced.b, 0.0f) << "RT reflections write the sky";

    renderer->settings.rtReflections = false;
    EXPECT_TRUE(renderer->IsDDGIGlossyActive());
    for (int n = 0; n < 3; ++n) {
        Frame(room);
    }
    EXPECT_EQ(LastUniforms().rtReflections, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    const Texels glossy = ReadReflections();
    EXPECT_EQ(At(glossy, windowWidth / 2, 1), glm::vec4(0.0f));
    const glm::ivec2 floorPixel = PixelOf(kFloorPoint);
    const glm::vec4 floor = At(glossy, floorPixel.x, floorPixel.y);
    EXPECT_EQ(floor.a, 1.0f);
    EXPECT_GT(floor.r + floor.g + floor.b, 0.0f);

    EXPECT_EQ(console.Execute("r.ddgi.glossy 0"), "r.ddgi.glossy = 0");
    EXPECT_FALSE(renderer->IsDDGIGlossyActive());
    EXPECT_EQ(console.Execute("r.ddgi 0"), "r.ddgi = 0");
    Frame(room);
    EXPECT_EQ(LastUniforms().rtGI, glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(LastUniforms().rtReflections, glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace kavo::test
