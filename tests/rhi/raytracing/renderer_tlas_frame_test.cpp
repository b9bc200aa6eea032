// The ray-tracing scene inside the renderer's frames on lavapipe, with the
// validation layer and its synchronization checks: start-up makes the TLAS
// once, every DrawScene rebuilds it in its own GPU zone while two frames are
// in flight, with the default ground plane while it is on, and shutdown
// releases it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/raytracing/rt_instance_material.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using RendererTLASFrameTest = WindowedRendererTest;

// Runs a real renderer through its whole life: start-up, six frames over a fixed grid of entities,
// then shutdown. The ground plane is on for the first three frames and off for the rest, so the
// instance count has to follow the setting from one frame to the next. While it is on, the
// instance and material buffers are read back and compared with expected values. The profiler rows
// and the released scene are checked last.
TEST_F(RendererTLASFrameTest, RebuildsEveryFrameInItsZoneWithTwoFramesInFlight) {
    // Capturing starts before initialization, because the line counted below is logged during
    // start-up.
    LogCapture log;
    KeepValidationLayerMapped();
    // Set before InitializeRenderer, since the device is asked right afterwards whether the checks
    // are on.
    renderer->settings.deviceSynchronizationValidation = true;
    ASSERT_TRUE(InitializeRenderer());
    ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
    // Tested ahead of the log and scene checks, which need a device with acceleration structures.
    if (!renderer->device->GetCaps().accelStruct) {
        KAVO_SKIP_UNLESS_CI("the device offers no acceleration structures");
    }
    std::size_t online = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        // rfind with position 0 can match only at the start of the message, which makes it a
        // prefix test. The text after the prefix is left open.
        online += line.message.rfind("TLAS online (max 256 instances, ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(online, 1u);
    // This reference is used again after Shutdown, so the scene object itself has to outlive that
    // call even though its contents are released.
    const rhi::RtScene& rt = *renderer->rtScene;
    ASSERT_TRUE(rt.Ready());
    EXPECT_NE(rt.TlasAddress(), 0u);
    // The built-in meshes have their ray-tracing vertex buffers.
    for (std::uint32_t slot = 0; slot < rhi::Renderer::kBuiltinMeshCount; ++slot) {
        EXPECT_NE(rt.NormalBuffer(slot), nullptr) << slot;
    }

    core::World world;
    // Lays out four columns by three rows and cycles through three mesh values. Entity 7 lands in
    // column 3, row 1, at x = 2.5 and z = -1.5, with mesh value 1.
    for (int i = 0; i < 12; ++i) {
        AddMeshEntity(world,
                      glm::vec3(static_cast<float>(i % 4) * 1.5f - 2.0f, 0.0f, static_cast<float>(i / 4) * -1.5f),
                      core::MeshComponent{static_cast<std::uint32_t>(i % 3), 0, true, true});
    }
    const glm::vec3 eye(0.0f, 3.0f, 6.0f);
    const glm::mat4 viewProj = glm::perspective(glm::radians(60.0f), 1.5f, 0.1f, 100.0f) *
                               glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // The default ground plane is traced as one more instance after the
    // entities, with the raster plane's placement and material, while it is
    // on; the path tracer's lobe overrides dress the entities only.
    renderer->settings.ptClearcoat = 1.0f;
    renderer->settings.ptThinFilm = 350.0f;
    int begun = 0;
    for (int frame = 0; frame < 6; ++frame) {
        const bool ground = frame < 3;
        renderer->settings.groundPlane = ground;
        renderer->BeginFrame();
        // A frame may fail to begin; it is then not drawn or checked, but EndFrame is still
        // called. The count of begun frames allows one such miss in six.
        if (renderer->IsFrameBegun()) {
            ++begun;
            renderer->DrawScene(world, viewProj, eye, kNullEntity);
            // Fatal on mismatch, because the reads below take entry 12, which exists only when the
            // ground follows the twelve entities.
            ASSERT_EQ(rt.InstanceCount(), ground ? 13u : 12u) << frame;
            if (ground) {
                VkAccelerationStructureInstanceKHR instance{};
                rhi::RTInstanceMaterial material;
                rhi::RTInstanceMaterial entity;
                // The offset skips the twelve entities, numbered 0 to 11. The reads sit between
                // DrawScene and EndFrame, so frameIndex selects the buffers of the frame just
                // drawn.
                ASSERT_TRUE(rt.InstanceBuffer(renderer->frameIndex)->ReadbackData(&instance, sizeof(instance),
                                                                                  12 * sizeof(instance)));
                ASSERT_TRUE(rt.MaterialBuffer(renderer->frameIndex)->ReadbackData(&entity, sizeof(entity), 0));
                // Entity 0 carries the clearcoat override in baseColor.w and the thin-film
                // override in extra.x. The ground must have zero in both places.
                EXPECT_EQ(entity.baseColor.w, 1.0f);
                EXPECT_EQ(entity.extra.x, 350.0f);
                ASSERT_TRUE(rt.MaterialBuffer(renderer->frameIndex)->ReadbackData(&material, sizeof(material),
                                                                                  12 * sizeof(material)));
                EXPECT_EQ(instance.instanceCustomIndex, 1u);
                // The matrix is row-major with three rows and four columns: the diagonal holds the
                // scale, 100 in x and z, and [1][3] is the height, 0.
                EXPECT_EQ(instance.transform.matrix[0][0], 100.0f);
                EXPECT_EQ(instance.transform.matrix[1][1], 1.0f);
                EXPECT_EQ(instance.transform.matrix[1][3], 0.0f);
                EXPECT_EQ(instance.transform.matrix[2][2], 100.0f);
                EXPECT_EQ(glm::vec3(material.baseColor), glm::vec3(0.55f, 0.55f, 0.58f));
                EXPECT_EQ(material.metallic, 0.0f);
                EXPECT_EQ(material.roughness, 0.5f);
                EXPECT_EQ(glm::vec3(material.emissive), glm::vec3(0.0f));
                EXPECT_EQ(material.baseColor.w, 0.0f);
                EXPECT_EQ(material.extra, glm::vec4(0.0f));
            }
        }
        renderer->EndFrame();
    }
    EXPECT_GE(begun, 5);
    // The zone is looked up only when timestamps are usable; on failure the formatted profile is
    // printed to show which zones were there.
    if (renderer->profiler->TimestampsUsable()) {
        const auto& rows = renderer->profiler->Rows();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const rhi::GPUProfileRow& row) {
            return row.name == "TLAS";
        })) << renderer->FormatGPUProfile();
    }
    // Called explicitly so that the released state can be inspected while the renderer object
    // still exists.
    renderer->Shutdown();
    EXPECT_FALSE(rt.Ready());
    EXPECT_EQ(rt.Tlas(), VK_NULL_HANDLE);
    EXPECT_EQ(rt.NormalBuffer(0), nullptr);
}

}  // namespace
}  // namespace kavo::test
