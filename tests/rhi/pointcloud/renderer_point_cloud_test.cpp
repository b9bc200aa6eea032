// The DigitalHuman point clouds through a whole renderer in an Xvfb window on
// lavapipe with validation: the pipeline at start-up, the face spawned once by
// r.dh.demo and drawn in its (shaded) colour, registry records re-uploaded by
// revision, and a binding without points left undrawn.

#include <gtest/gtest.h>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/pointcloud/digital_human_gpu_meshes.h"
#include "engine/rhi/private/pointcloud/digital_human_mesh_storage.h"
#include "engine/rhi/private/pointcloud/digital_human_registry.h"
#include "engine/rhi/private/pointcloud/point_cloud_pass.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

constexpr unsigned kWidth = 96;
constexpr unsigned kHeight = 64;
const char* const kSpawnLine = "r.dh.demo — spawned synthetic face (2000 verts)";

class RendererPointCloudTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        windowWidth = static_cast<int>(kWidth);
        windowHeight = static_cast<int>(kHeight);
        windowTitle = "point cloud test";
        rasterPathsOnly = false;
        checkShutdown = true;
        WindowedRendererTest::SetUp();
        ASSERT_TRUE(InitializeRenderer());
        // The scene pass alone: without TAA the HDR target is left as the
        // frame's colour attachment, unjittered; nothing else at the origin.
        renderer->settings.taa = false;
        renderer->settings.groundPlane = false;
        renderer->settings.sky = false;
        // Fog and aerial perspective are laid over the HDR target before it
        // is read back, and would tint the demo's colour.
        renderer->settings.fog = false;
        renderer->settings.aerial = false;
        const glm::mat4 projection = rhi::MakeCameraProjection(60.0f, static_cast<float>(kWidth), kHeight);
        viewProj = projection * glm::lookAtLH(kEye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    }

    void RenderFrame() {
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        renderer->DrawScene(world, viewProj, kEye, kNullEntity);
        renderer->EndFrame();
    }

    /// Texels of the demo's colour, scaled by a point's shade, in a square of
    /// the HDR target around the pixel where the origin lands.
    int DemoTexelsAroundOrigin(int radius) {
        renderer->device->WaitIdle();
        const glm::vec4 clip = viewProj * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        const int cx = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kWidth);
        const int cy = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * kHeight);
        const int side = 2 * radius + 1;
        const std::vector<float> texels = ReadHdrRegion(*renderer, static_cast<std::uint32_t>(cx - radius),
                                                        static_cast<std::uint32_t>(cy - radius), side, side);
        EXPECT_EQ(texels.size(), static_cast<std::size_t>(side * side * 4));
        int matches = 0;
        for (std::size_t i = 0; i + 3 < texels.size(); i += 4) {
            // Shading scales 0.86, 0.66, 0.55 as a whole and never past
            // itself: the proportions hold to half-float precision.
            const float red = texels[i];
            if (red > 0.05f && red < 0.862f && std::fabs(texels[i + 1] / red - 0.66f / 0.86f) < 4e-3f &&
                std::fabs(texels[i + 2] / red - 0.55f / 0.86f) < 4e-3f) {
                ++matches;
            }
        }
        return matches;
    }

    [[nodiscard]] int CountBindings() {
        int count = 0;
        world.ForEach<core::DigitalHumanMeshBinding>([&](core::DigitalHumanMeshBinding&) { ++count; });
        return count;
    }

    static inline const glm::vec3 kEye{0.0f, 0.0f, -1.0f};
    core::World world;
    glm::mat4 viewProj{1.0f};
};

TEST_F(RendererPointCloudTest, DemoSpawnsOneFaceOnTheFirstFrameAndDrawsItEveryFrameInItsColour) {
    ASSERT_NE(renderer->pointCloud->Pipeline(), nullptr);
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_EQ(console.Execute("r.dh.demo"), "r.dh.demo = 0");
    // Nothing is spawned while the command is off.
    RenderFrame();
    EXPECT_EQ(CountBindings(), 0);

    LogCapture log;
    EXPECT_EQ(console.Execute("r.dh.demo 1"), "r.dh.demo = 1");
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        RenderFrame();
        EXPECT_EQ(CountBindings(), 1);
        ASSERT_EQ(renderer->pointCloud->Draws().size(), 1u);
        EXPECT_EQ(renderer->pointCloud->Draws()[0].vertexCount, 2000u);
        EXPECT_GT(DemoTexelsAroundOrigin(2), 5);
        if (frame == 0) {
            EXPECT_EQ(console.Execute("r.dh.demo 0"), "r.dh.demo = 0");
        } else if (frame == 1) {
            EXPECT_EQ(console.Execute("r.dh.demo 1"), "r.dh.demo = 1");
        }
    }
    int spawnLines = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        spawnLines += line.message == kSpawnLine ? 1 : 0;
    }
    EXPECT_EQ(spawnLines, 1);

    // The face is the golden-angle ellipsoid: 0.24 wide and deep, 0.30 high.
    const std::uint32_t id = renderer->pointCloud->Draws()[0].meshId;
    const rhi::DigitalHumanMeshStorage::MeshRecord* record = renderer->pointCloud->Storage()->Find(id);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->positions.size(), 2000u);
    for (const std::uint32_t i : {0u, 1u, 999u, 1999u}) {
        const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / 2000.0f;
        const float r = std::sqrt(1.0f - y * y);
        const float a = static_cast<float>(i) * 2.399963f;
        const glm::vec3 expected(std::cos(a) * r * 0.12f, y * 0.15f, std::sin(a) * r * 0.12f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(record->positions[i][k], expected[k], 1e-6f) << "point " << i;
        }
    }
    for (const glm::vec3& p : record->positions) {
        const float r = (p.x / 0.12f) * (p.x / 0.12f) + (p.y / 0.15f) * (p.y / 0.15f) + (p.z / 0.12f) * (p.z / 0.12f);
        ASSERT_NEAR(r, 1.0f, 1e-4f);
    }
    std::vector<glm::vec3> gpu(2000);
    ASSERT_TRUE(renderer->pointCloud->GpuMeshes()->Find(id)->ReadbackData(gpu.data(), 24000, 0));
    EXPECT_EQ(gpu, record->positions);
}

TEST_F(RendererPointCloudTest, RegistryRecordsAreUploadedAgainOnlyWhenTheirRevisionChanges) {
    // The engine fills nothing into the registry; this test plays the source.
    rhi::DigitalHumanRegistry& registry = rhi::DigitalHumanRegistry::Instance();
    rhi::DigitalHumanMeshStorage& storage = *renderer->pointCloud->Storage();
    const std::uint32_t id = storage.AllocateId();
    storage.AddRecord(id, 4);
    ASSERT_TRUE(renderer->pointCloud->GpuMeshes()->CreateBuffer(id, 4));
    const EntityID entity = world.CreateEntity();
    world.AddComponent(entity, Transform{});
    core::DigitalHumanComponent component;
    std::strcpy(component.name, "test.face");
    world.AddComponent(entity, component);
    world.AddComponent(entity, core::DigitalHumanMeshBinding{id, 0, 0});

    struct Step {
        std::uint64_t revision;
        std::vector<glm::vec3> positions;
        std::uint32_t expectCount;               // in the binding after the frame
        std::vector<glm::vec3> expectStored;     // in the storage and the GPU copy
    };
    const glm::vec3 a(0.01f, 0.02f, 0.03f), b(-0.01f, 0.0f, 0.02f), c(0.0f, 0.05f, 0.0f), d(0.1f, 0.1f, 0.1f);
    const glm::vec3 z(0.0f);
    const std::vector<Step> steps = {
        {1, {a, b, c}, 3, {a, b, c, z}},
        // Same revision, new positions: nothing is uploaded.
        {1, {d, d, d}, 3, {a, b, c, z}},
        // A new revision with fewer points overwrites only those.
        {2, {d, a}, 2, {d, a, c, z}},
        // More points than the mesh holds: the mesh keeps its size.
        {3, {b, b, b, b, b, b}, 6, {b, b, b, b}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        registry.Set("test.face", {steps[i].revision, steps[i].positions});
        RenderFrame();
        const core::DigitalHumanMeshBinding& binding = *world.GetComponent<core::DigitalHumanMeshBinding>(entity);
        EXPECT_EQ(binding.revision, steps[i].revision);
        EXPECT_EQ(binding.vertexCount, steps[i].expectCount);
        EXPECT_EQ(storage.Find(id)->positions, steps[i].expectStored);
        renderer->device->WaitIdle();
        std::vector<glm::vec3> gpu(4);
        ASSERT_TRUE(renderer->pointCloud->GpuMeshes()->Find(id)->ReadbackData(gpu.data(), 48, 0));
        EXPECT_EQ(gpu, steps[i].expectStored);
    }
    registry.Remove("test.face");
}

TEST_F(RendererPointCloudTest, ABindingWithoutPointsIsListedButNotDrawn) {
    rhi::DigitalHumanMeshStorage& storage = *renderer->pointCloud->Storage();
    const std::uint32_t id = storage.AllocateId();
    storage.AddRecord(id, 3);
    ASSERT_TRUE(renderer->pointCloud->GpuMeshes()->CreateBuffer(id, 3));
    const std::vector<glm::vec3> atOrigin(3, glm::vec3(0.0f));
    storage.MakeUploader()(id, atOrigin.data(), 3);
    const EntityID entity = world.CreateEntity();
    world.AddComponent(entity, Transform{});
    world.AddComponent(entity, core::DigitalHumanComponent{});
    world.AddComponent(entity, core::DigitalHumanMeshBinding{id, 0, 0});

    RenderFrame();
    ASSERT_EQ(renderer->pointCloud->Draws().size(), 1u);
    EXPECT_EQ(DemoTexelsAroundOrigin(2), 0);
    // The same points with a count are drawn: the check above can see them.
    world.GetComponent<core::DigitalHumanMeshBinding>(entity)->vertexCount = 3;
    RenderFrame();
    EXPECT_GE(DemoTexelsAroundOrigin(2), 1);
}

}  // namespace
}  // namespace kavo::test
