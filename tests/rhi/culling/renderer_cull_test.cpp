// The static batch drawn through the GPU cull pass against the same scene
// culled on the CPU, on lavapipe in an Xvfb window with validation; and the
// 4096-record cap on the GPU path.

#include <gtest/gtest.h>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/culling/gpu_culling.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/static_draw_batch.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::DrawIndexedIndirectCommand;
using rhi::Renderer;

constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 48;

class RendererCullTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        windowWidth = static_cast<int>(kWidth);
        windowHeight = static_cast<int>(kHeight);
        windowTitle = "cull test";
        shadowMapResolution = 256;
        rasterPathsOnly = false;
        shareRendererInSuite = true;
        WindowedRendererTest::SetUp();
        ASSERT_TRUE(renderer);
        const bool handedOn = renderer->initialized;
        LogCapture log;
        ASSERT_TRUE(InitializeRenderer());
        // A renderer the suite's last test handed on said so at its start;
        // its start settings (r.cull on) and the pipeline still show it.
        ASSERT_TRUE(handedOn || log.Has("GPU cull pipeline online"));
        ASSERT_NE(renderer->culling->Pipeline(), nullptr);
        ASSERT_TRUE(renderer->settings.gpuCull);
        // Only the batch: no ground, no sky, one cascade keeps lavapipe quick.
        // No TAA either: its jitter would move the edges between the frames
        // compared, and its resolve leaves the HDR target sampled.
        renderer->settings.taa = false;
        renderer->settings.groundPlane = false;
        renderer->settings.sky = false;
        renderer->settings.shadowCascades = 1;
    }

    static void AddMesh(core::World& world, std::uint32_t slot, const glm::vec3& position, float scale,
                        const glm::vec4& colour) {
        const EntityID entity =
            AddScaledMeshEntity(world, position, glm::vec3(scale), core::MeshComponent{slot, 0, true, false});
        core::MaterialParams material;
        material.baseColor = colour;
        world.AddComponent(entity, material);
    }

    /// Draws one frame of the world; returns the frame slot it used.
    std::uint32_t DrawFrame(core::World& world) {
        const glm::vec3 eye(0.0f, 0.0f, -4.0f);
        const glm::mat4 view = glm::lookAtLH(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 64.0f / 48.0f, 0.1f, 100.0f);
        const std::uint32_t slot = renderer->frameIndex;
        renderer->BeginFrame();
        EXPECT_TRUE(renderer->IsFrameBegun());
        renderer->DrawScene(world, projection * view, eye, EntityID{});
        renderer->EndFrame();
        renderer->device->WaitIdle();
        return slot;
    }

    std::array<DrawIndexedIndirectCommand, rhi::kStaticBatchSlotCount> ReadCommands(std::uint32_t slot) {
        std::array<DrawIndexedIndirectCommand, rhi::kStaticBatchSlotCount> commands{};
        EXPECT_TRUE(renderer->sceneBuffers[slot].indirectCommands->ReadbackData(commands.data(),
                                                                                rhi::kIndirectCommandArrayBytes, 0));
        return commands;
    }

    /// The HDR target (RGBA16F) as floats, left as a colour attachment.
    std::vector<float> ReadHdr() { return ReadHdrRegion(*renderer, 0, 0, kWidth, kHeight); }

    void TearDown() override {
        if (renderer) {
            renderer->sceneWorld = nullptr;  // the test's world is gone
        }
        WindowedRendererTest::TearDown();
    }
};

TEST_F(RendererCullTest, GpuCulledFrameMatchesTheCpuCulledFrame) {
    core::World world;
    AddMesh(world, 0, {0.0f, 0.0f, 0.0f}, 1.0f, {0.9f, 0.2f, 0.2f, 1.0f});
    AddMesh(world, 0, {-1.6f, 0.6f, 1.0f}, 0.6f, {0.2f, 0.9f, 0.2f, 1.0f});
    AddMesh(world, 0, {1.5f, -0.5f, 0.5f}, 0.7f, {0.2f, 0.3f, 0.9f, 1.0f});
    AddMesh(world, 0, {0.0f, 0.0f, -10.0f}, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f});  // behind the camera
    AddMesh(world, 0, {30.0f, 0.0f, 0.0f}, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f});   // far to the side

    const std::uint32_t gpuSlot = DrawFrame(world);
    const std::vector<float> gpu = ReadHdr();
    const auto gpuCommands = ReadCommands(gpuSlot);
    EXPECT_EQ(gpuCommands[0].instanceCount, 3u);  // the cull shader's count of survivors

    EXPECT_EQ(core::ConsoleSystem::Get().Execute("r.cull 0"), "r.cull = 0");
    const std::uint32_t cpuSlot = DrawFrame(world);
    const std::vector<float> cpu = ReadHdr();
    EXPECT_EQ(ReadCommands(cpuSlot)[0].instanceCount, 3u);

    ASSERT_EQ(gpu.size(), static_cast<std::size_t>(kWidth) * kHeight * 4);
    ASSERT_EQ(cpu.size(), gpu.size());
    std::size_t lit = 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < gpu.size(); i += 4) {
        float diff = 0.0f;
        for (std::size_t c = 0; c < 3; ++c) {
            diff = std::max(diff, std::abs(gpu[i + c] - cpu[i + c]));
        }
        differing += diff > 1e-3f ? 1 : 0;
        lit += gpu[i] + gpu[i + 1] + gpu[i + 2] > 0.05f ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, 200u) << "the cubes were not drawn";
}

TEST_F(RendererCullTest, GpuPathKeepsTheFirst4096RecordsInSlotOrder) {
    core::World world;
    // 4090 tiny cubes in slot 0, then ten planes in slot 1: the planes get
    // the last six places, everything is in view.
    for (int i = 0; i < 4090; ++i) {
        const float x = static_cast<float>(i % 64) / 32.0f - 1.0f;
        const float y = static_cast<float>(i / 64) / 48.0f - 0.7f;
        AddMesh(world, 0, {x, y, 0.0f}, 0.01f, {0.8f, 0.8f, 0.8f, 1.0f});
    }
    for (int i = 0; i < 10; ++i) {
        AddMesh(world, 1, {0.0f, -1.0f, static_cast<float>(i)}, 0.1f, {0.5f, 0.5f, 0.5f, 1.0f});
    }
    const std::uint32_t slot = DrawFrame(world);
    const auto commands = ReadCommands(slot);
    EXPECT_EQ(commands[0].instanceCount, 4090u);
    EXPECT_EQ(commands[0].firstInstance, 0u);
    EXPECT_EQ(commands[1].instanceCount, 6u);
    EXPECT_EQ(commands[1].firstInstance, 4090u);
}

}  // namespace
}  // namespace kavo::test
