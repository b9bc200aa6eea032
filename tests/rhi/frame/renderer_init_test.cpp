// Renderer start-up order on lavapipe in an Xvfb window with validation, and
// one frame that draws the built-in cube with the scene pipeline.

#include <gtest/gtest.h>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/frame/log_order.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

// The push block of the scene shaders (112 bytes).
struct ScenePush {
    glm::mat4 model{1.0f};
    glm::vec4 objectColor{1.0f};
    std::uint32_t textureSlot = 0;
    float metallic = 0.0f;
    float roughness = 0.5f;
    std::uint32_t lightmapSlot = 0xFFFFFFFFu;
    glm::vec4 emissive{0.0f};
};
static_assert(sizeof(ScenePush) == 112);

class RendererInitTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        windowWidth = 64;
        windowHeight = 48;
        windowTitle = "renderer init test";
        shadowMapResolution = 256;  // small cascades keep lavapipe quick
        rasterPathsOnly = false;
        checkValidation = false;  // the tests check the messages themselves
        WindowedRendererTest::SetUp();
    }

    /// Records the cube (slot 0) with the scene pipeline into the open frame.
    void DrawCube() {
        Renderer& r = *renderer;
        const VkCommandBuffer cmd = r.FrameCommandBuffer()->GetHandle();
        const auto* pipeline = static_cast<const rhi::vulkan::VulkanPipelineBase*>(r.scenePipelines->Scene());
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
        const VkDescriptorSet sets[4] = {r.scenePipelines->Bindless() ? r.textureTable->Bindless()->GetDescriptorSet()
                                                                      : r.textureTable->Entries()[0].descriptorSet,
                                         r.vk->sceneSets[r.frameIndex], r.shadows->Set(), r.vk->skySet};
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 4, sets, 0, nullptr);
        ScenePush push;
        push.textureSlot = static_cast<std::uint32_t>(r.GetTextureBindlessSlot(r.textureTable->WhiteId()));
        vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(push), &push);
        const rhi::MeshSlot& cube = r.meshes->Slots()[0];
        const VkBuffer vertexBuffer = cube.vertexBuffer->GetHandle();
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &vertexBuffer, &offset);
        vkCmdBindIndexBuffer(cmd, cube.indexBuffer->GetHandle(), 0, VK_INDEX_TYPE_UINT32);
        vkCmdDrawIndexed(cmd, cube.indexCount, 1, 0, 0, 0);
    }

    /// One texel (RGBA16F) of the HDR target, left as a colour attachment.
    glm::vec4 ReadHdrTexel(std::uint32_t x, std::uint32_t y) {
        const std::vector<float> texel = ReadHdrRegion(*renderer, x, y, 1, 1);
        return texel.size() == 4 ? glm::vec4(texel[0], texel[1], texel[2], texel[3]) : glm::vec4(-1.0f);
    }
};

TEST_F(RendererInitTest, StartsInOrderAndDrawsTheCubeLitWithValidationClean) {
    LogCapture log;
    ASSERT_TRUE(renderer->Initialize(window, 64, 48));
    const bool rayTracing = renderer->device->GetCaps().rayTracing && renderer->device->GetCaps().accelStruct;
    std::vector<std::string> order = {
        "Swap chain created (64x48",
        "Descriptor infrastructure created (PBR pipeline)",
        renderer->scenePipelines->Bindless() ? "Scene shader: full (bindless)" : "Wireframe debug pipeline created",
        "Wireframe debug pipeline created",
        "Atmosphere LUTs ready",
        "Sky pipeline created successfully",
        "Shadow pipeline created successfully",
        "White fallback texture created (ID 0)",
        "Path-tracer checker texture created (ID 1)",
        "Path-tracer normal map created (ID 2)",
        "Path-tracer ORM texture created (ID 3)",
        "Parallax height map created (ID 4)",
        "Hair gradient texture created (ID 5)",
        "Grass gradient texture created (ID 6)",
        "Scene UBOs, light SSBOs, and bone SSBOs created",
        "GPU cull pipeline online",
        "Shadow maps created (4 cascades, 256x256 each)",
        "Depth buffer created (64x48, D32_SFLOAT)",
        "HDR render target created (64x48, R16G16B16A16_SFLOAT)",
        "Composite pipeline created (HDR -> LDR + FXAA)",
        "Mesh megabuffers allocated (786432 vert slots, 3145728 index slots)",
        "Meshlet build: 12 tris → 6 meshlets (avg 2.0 tris/meshlet)",
    };
    if (rayTracing) {
        order.push_back("BLAS built for mesh 0 (12 prims, ");
    }
    order.push_back("Cube mesh: 24 verts, 36 indices");
    if (rayTracing) {
        order.push_back("BLAS built for mesh 8 (");
    }
    order.push_back(renderer->profiler->TimestampsUsable() ? "GPU timestamp pool created (period="
                                               : "Device does not support timestamp queries");
    order.push_back("Particle pipeline created");
    order.push_back("GPU particles ready (pool 4096 particles)");  // last of the effects
    order.push_back("Renderer initialized successfully (indexed PBR vertex format)");
    ExpectInOrder(log, order);
    EXPECT_EQ(renderer->textureTable->WhiteId(), 0u);
    EXPECT_EQ(renderer->textureTable->Builtins().grassGradientTextureId, 6);
    EXPECT_EQ(renderer->meshes->MegabufferVerticesUsed(), [&] {
        std::uint32_t total = 0;
        for (std::uint32_t id = 0; id < Renderer::kBuiltinMeshCount; ++id) {
            total += renderer->meshes->Slots()[id].vertexCount;
        }
        return total;
    }());

    // The scene pass alone is under test: without TAA the HDR target stays
    // the frame's last colour attachment, unjittered.
    renderer->settings.taa = false;
    // The camera looks at the cube's -Z face from 3 m away; the sun lights that face.
    renderer->sunDirection = glm::vec3(0.2f, 0.4f, -1.0f);
    const glm::vec3 eye(0.0f, 0.0f, -3.0f);
    const glm::mat4 view = glm::lookAtLH(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // The engine's own projection: through an unflipped one the culled
    // winding turns around and the inside of the back face shows instead.
    const glm::mat4 projection = rhi::MakeCameraProjection(60.0f, 64.0f, 48.0f);
    // The fog and aerial perspective are laid over the HDR target before the
    // temporal passes; this test reads what the scene pass drew there.
    renderer->settings.fog = false;
    renderer->settings.aerial = false;
    for (int frame = 0; frame < 2; ++frame) {
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        renderer->UpdateSceneUniforms(projection * view, eye);
        DrawCube();
        renderer->EndFrame();
    }
    renderer->device->WaitIdle();
    const glm::vec4 centre = ReadHdrTexel(32, 24);
    const glm::vec4 corner = ReadHdrTexel(1, 1);
    EXPECT_GT(centre.r + centre.g + centre.b, 0.3f) << centre.r << " " << centre.g << " " << centre.b;
    EXPECT_EQ(corner, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // The centre's depth is the near face's (view depth 2.5 m), not the far
    // face's (3.5 m): d = 1.0002 - 0.10002 / z.
    EXPECT_NEAR(ReadDepthTexel(*renderer, 32, 24), 1.0002f - 0.10002f / 2.5f, 1e-4f);

    renderer->device->WaitIdle();
    ExpectDeviceValidationClean(*renderer->device);
    for (const LogCapture::Line& line : log.Lines()) {
        EXPECT_EQ(line.message.find("Vulkan error"), std::string::npos) << line.message;
    }
    renderer->Shutdown();
    ExpectDeviceValidationClean(*renderer->device);
    EXPECT_EQ(renderer->textureTable->NextId(), 0u);
}

}  // namespace
}  // namespace kavo::test
