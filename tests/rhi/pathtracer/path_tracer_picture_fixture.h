#pragma once

// A windowed renderer on lavapipe with the validation layer's synchronization
// checks, path tracing a small world with a pinned sun, and read-backs of
// its accumulation and other images. The tests of a suite share one started
// renderer (see windowed_renderer.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/raytracing/rt_effect_test_support.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {

using PTCamera = RTCamera;

// A texel of an RGBA16F image as floats.
struct PTTexels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<glm::vec4> data;
    [[nodiscard]] glm::vec4 At(std::uint32_t x, std::uint32_t y) const { return data.at(y * width + x); }
};

class PathTracerPictureTest : public RTEffectWindowTest {
protected:
    /// Bounces and pinned sun direction; a test may change them before SetUp
    /// (the bounces) or StartTracing (the sun) runs.
    int ptBounces = 4;
    glm::vec3 ptSun{0.3f, 1.0f, -0.5f};

    void SetUp() override {
        // Every test of a suite starts its renderer alike, so they share one.
        shareRendererInSuite = true;
        RTEffectWindowTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        renderer->settings.pathTracer = true;
        renderer->settings.ptBounces = ptBounces;
    }

    // Also requires a ready path tracer, and pins the sun.
    void StartTracingOrFail() override {
        RTEffectWindowTest::StartTracingOrFail();
        if (CannotGoOn()) {
            return;
        }
        ASSERT_TRUE(renderer->pathTracer->Ready());
        renderer->sunOverride = true;
        renderer->sunDirection = ptSun;
    }

    PTCamera LookAt(const glm::vec3& eye, const glm::vec3& target) const { return WindowCamera(eye, target); }

    // `samples` frames from a restarted accumulation, then the image.
    PTTexels Render(core::World& world, const PTCamera& camera, int samples) {
        renderer->ResetTemporalHistory();
        for (int i = 0; i < samples; ++i) {
            Frame(world, camera);
        }
        return Accumulation();
    }

    // An RGBA16F image the path tracer (or a pass before it) wrote, read in
    // `layout` and left there.
    PTTexels ReadRgba16(VkImage image, std::uint32_t width, std::uint32_t height, VkImageLayout layout) {
        PTTexels out;
        out.width = width;
        out.height = height;
        out.data =
            ReadHalfTexels(*renderer->device, image, width, height, layout, VK_ACCESS_SHADER_WRITE_BIT,
                           VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        return out;
    }

    // An image at the path tracer's size in the general layout.
    PTTexels ReadTracerImage(VkImage image) {
        const rhi::PathTracer& pt = *renderer->pathTracer;
        return ReadRgba16(image, pt.Width(), pt.Height(), VK_IMAGE_LAYOUT_GENERAL);
    }

    PTTexels Accumulation() { return ReadTracerImage(renderer->pathTracer->Accumulation().image); }
};

}  // namespace kavo::test
