#pragma once

// A windowed renderer on lavapipe with the validation layer's synchronization
// checks, path tracing a small world with a pinned sun, and a read-back of
// its accumulation image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {

struct PTCamera {
    glm::vec3 eye;
    glm::mat4 viewProj;
};

// A texel of an RGBA16F image as floats.
struct PTTexels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<glm::vec4> data;
    [[nodiscard]] glm::vec4 At(std::uint32_t x, std::uint32_t y) const { return data.at(y * width + x); }
};

class PathTracerPictureTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        WindowedRendererTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        KeepValidationLayerMapped();
        renderer->settings.deviceSynchronizationValidation = true;
        renderer->settings.taa = false;
        renderer->settings.groundPlane = false;
        renderer->settings.pathTracer = true;
        renderer->settings.ptBounces = 4;
    }

    // Initialises and requires a ready path tracer; false when the test
    // cannot go on (failed or skipped).
    bool Start() {
        StartOrFail();
        return !HasFatalFailure() && !IsSkipped();
    }
    void StartOrFail() {
        ASSERT_TRUE(InitializeRenderer());
        ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
        if (!renderer->device->GetCaps().rayTracing) {
            KAVO_SKIP_UNLESS_CI("the device offers no ray-tracing pipelines");
        }
        ASSERT_TRUE(renderer->vk->pathTracer.ready);
        renderer->sunOverride = true;
        renderer->sunDirection = glm::vec3(0.3f, 1.0f, -0.5f);
    }

    PTCamera LookAt(const glm::vec3& eye, const glm::vec3& target) const {
        const glm::mat4 view = glm::lookAtLH(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
        return {eye, rhi::MakeCameraProjection(60.0f, static_cast<float>(windowWidth),
                                               static_cast<float>(windowHeight)) *
                         view};
    }

    void Frame(core::World& world, const PTCamera& camera) {
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        renderer->DrawScene(world, camera.viewProj, camera.eye, kNullEntity);
        renderer->EndFrame();
        renderer->device->WaitIdle();
    }

    // `samples` frames from a restarted accumulation, then the image.
    PTTexels Render(core::World& world, const PTCamera& camera, int samples) {
        renderer->ResetTemporalHistory();
        for (int i = 0; i < samples; ++i) {
            Frame(world, camera);
        }
        return Accumulation();
    }

    PTTexels Accumulation() {
        const rhi::PathTracerState& pt = renderer->vk->pathTracer;
        rhi::vulkan::VulkanDevice& device = *renderer->device;
        PTTexels out;
        out.width = pt.width;
        out.height = pt.height;
        const std::size_t bytes = static_cast<std::size_t>(pt.width) * pt.height * 8;
        auto buffer = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly, bytes, nullptr);
        EXPECT_NE(buffer, nullptr);
        if (!buffer) {
            return out;
        }
        {
            rhi::vulkan::OneTimeSubmit oneShot(device);
            const rhi::ImageLayoutTransition transition(pt.accumulation.image, oneShot.Get());
            transition.Record(VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                              VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {pt.width, pt.height, 1};
            vkCmdCopyImageToBuffer(oneShot.Get(), pt.accumulation.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   buffer->GetHandle(), 1, &region);
            transition.Record(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                              VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
            oneShot.SubmitAndWait();
        }
        std::vector<std::uint16_t> halfs(static_cast<std::size_t>(pt.width) * pt.height * 4);
        EXPECT_TRUE(buffer->ReadbackData(halfs.data(), bytes, 0));
        out.data.resize(static_cast<std::size_t>(pt.width) * pt.height);
        for (std::size_t i = 0; i < out.data.size(); ++i) {
            for (int c = 0; c < 4; ++c) {
                out.data[i][c] = glm::unpackHalf1x16(halfs[i * 4 + static_cast<std::size_t>(c)]);
            }
        }
        return out;
    }
};

}  // namespace kavo::test
