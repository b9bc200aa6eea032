#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include <glm/ext/matrix_transform.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/meshes/mesh_store.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/shadows/cascade_shadow_math.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/vulkan/commands/image_barrier.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/shadows/shadow_caster_fixture.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

class ShadowMapTest : public ShadowCasterMeshTest {
protected:
    // Cascades of `size` texels with their pipelines, a 60 m ground, and a
    // 320x240 camera 6 m back from the origin; the sun at 45 degrees from +x.
    void StartCascadesOverGround(std::uint32_t size) {
        renderer.settings.shadowMapResolution = size;
        ASSERT_TRUE(renderer.shadows->CreatePipelines(MakeFramePassSetup(renderer)));
        ASSERT_TRUE(renderer.CreateShadowMaps());
        AddEntity(1, glm::vec3(0.0f), glm::vec3(60.0f, 1.0f, 60.0f));
        renderer.displayWidth = 320;
        renderer.displayHeight = 240;
        LookFrom(0.0f);
        renderer.sunDirection = glm::vec3(1.0f, 1.0f, 0.0f);
    }

    void LookFrom(float x) {
        renderer.lastViewProj = AssumedCameraProjection(4.0f / 3.0f) *
                                glm::lookAtLH(glm::vec3(x, 3.0f, -6.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    }

    // The scene shader's test of a world point against cascade 0's depths
    // (read back as `bytes`, `size` texels square): project, then compare
    // depth - 0.002 with the stored depth.
    bool LitInCascadeZero(const std::vector<std::uint8_t>& bytes, std::uint32_t size, glm::vec3 point) const {
        const glm::vec4 clip = renderer.shadows->CascadeMatrices()[0] * glm::vec4(point, 1.0f);
        const glm::vec3 ndc = glm::vec3(clip) / clip.w;
        const float u = ndc.x * 0.5f + 0.5f;
        const float v = ndc.y * 0.5f + 0.5f;
        EXPECT_TRUE(u > 0.0f && u < 1.0f && v > 0.0f && v < 1.0f && ndc.z > 0.0f && ndc.z < 1.0f);
        const auto x = static_cast<std::uint32_t>(u * size);
        const auto y = static_cast<std::uint32_t>(v * size);
        float stored = 0.0f;
        std::memcpy(&stored, bytes.data() + 4 * (std::size_t{y} * size + x), 4);
        return ndc.z - 0.002f <= stored;
    }
};

TEST_F(ShadowMapTest, CreationMakesEveryResourceAndDestroyReleasesThem) {
    renderer.settings.shadowMapResolution = 256;
    LogCapture log;
    ASSERT_TRUE(renderer.shadows->CreatePipelines(MakeFramePassSetup(renderer)));
    ASSERT_TRUE(renderer.CreateShadowMaps());
    EXPECT_TRUE(log.Has("Shadow pipeline created successfully"));
    EXPECT_TRUE(log.Has("Shadow maps created (4 cascades, 256x256 each)"));
    for (const OwnedImage& cascade : renderer.shadows->Cascades()) {
        EXPECT_NE(cascade.view, VK_NULL_HANDLE);
    }
    EXPECT_NE(renderer.shadows->Sampler(), VK_NULL_HANDLE);
    EXPECT_NE(renderer.shadows->Set(), VK_NULL_HANDLE);
    EXPECT_NE(renderer.shadows->SpotAtlas().view, VK_NULL_HANDLE);
    EXPECT_NE(renderer.shadows->PointAtlas().view, VK_NULL_HANDLE);
    EXPECT_NE(renderer.shadows->PointFaceViews()[23], VK_NULL_HANDLE);
    // The atlases get the layout their descriptors name and nothing more:
    // only a frame whose pass drew a tile or a cube samples it, and the
    // first spot pass clears the whole atlas (read back here in that layout,
    // which the validation layer checks; the contents are undefined).
    EXPECT_FALSE(renderer.shadows->SpotAtlasCleared());
    EXPECT_FALSE(renderer.shadows->PointAtlasCleared());
    (void)ReadImage(renderer.shadows->PointAtlas().image, VK_IMAGE_ASPECT_DEPTH_BIT,
                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, {512, 512, 1}, 4, 23);

    // The cascades start cleared to 1.0 (lit), readable in the layout the set
    // names; a probe capture finds them so and leaves them alone.
    EXPECT_TRUE(renderer.reflectionProbes->CascadesHoldClear());
    const auto bytes = ReadImage(renderer.shadows->Cascades()[3].image, VK_IMAGE_ASPECT_DEPTH_BIT,
                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {256, 256, 1}, 4);
    float depth = 0.0f;
    std::memcpy(&depth, bytes.data() + 4 * (128 * 256 + 7), 4);
    EXPECT_EQ(depth, 1.0f);

    // A second clear of a cleared atlas does nothing; a null image does nothing.
    bool cleared = true;
    renderer.ClearDepthAtlasOnce(renderer.shadows->SpotAtlas().image, 1, cleared);
    bool never = false;
    renderer.ClearDepthAtlasOnce(nullptr, 1, never);
    EXPECT_FALSE(never);

    renderer.shadows->SpotTileHashes()[2] = 77;
    renderer.DestroyShadowMaps();
    EXPECT_FALSE(renderer.reflectionProbes->CascadesHoldClear());
    EXPECT_EQ(renderer.shadows->Cascades()[0].image, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.vk->shadowSetLayout, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.shadows->PointFaceViews()[0], VK_NULL_HANDLE);
    EXPECT_FALSE(renderer.shadows->SpotAtlasCleared() || renderer.shadows->PointAtlasCleared());
    EXPECT_EQ(renderer.shadows->SpotTileHashes()[2], 0u);
    renderer.DestroyShadowMaps();  // harmless twice
}

TEST_F(ShadowMapTest, CubeOnAPlaneShadowsTheGroundAwayFromTheSun) {
    constexpr std::uint32_t kSize = 1024;
    StartCascadesOverGround(kSize);
    // Cascade 0's box is hundreds of metres deep, so the 0.002 depth bias is
    // nearly 3 m along the light: an 8 m cube casts a shadow well clear of it.
    AddEntity(0, glm::vec3(0.0f, 4.0f, 0.0f), glm::vec3(8.0f));
    const EntityID hidden = AddEntity(0, glm::vec3(16.0f, 4.0f, 16.0f), glm::vec3(8.0f));
    world.GetComponent<core::MeshComponent>(hidden)->visible = false;  // casts nothing
    renderer.settings.shadowCascades = 2;
    EXPECT_TRUE(renderer.reflectionProbes->CascadesHoldClear());
    RunFrame([&] { renderer.RenderShadowPass(world); });
    EXPECT_FALSE(renderer.reflectionProbes->CascadesHoldClear()) << "the maps hold the pass's depths now";
    EXPECT_NEAR(renderer.shadows->CascadeSplits()[0], 128.56f, 0.01f);
    EXPECT_FLOAT_EQ(renderer.shadows->CascadeSplits()[3], 500.0f);
    EXPECT_EQ(renderer.shadows->CascadeMatrices()[3], renderer.shadows->CascadeMatrices()[1]);

    const auto bytes = ReadImage(renderer.shadows->Cascades()[0].image, VK_IMAGE_ASPECT_DEPTH_BIT,
                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {kSize, kSize, 1}, 4);
    const auto lit = [&](glm::vec3 point) { return LitInCascadeZero(bytes, kSize, point); };
    EXPECT_FALSE(lit(glm::vec3(-8.0f, 0.0f, 0.0f))) << "ground behind the cube, away from the sun";
    EXPECT_FALSE(lit(glm::vec3(-7.0f, 0.0f, 2.0f)));
    EXPECT_TRUE(lit(glm::vec3(8.0f, 0.0f, 0.0f))) << "ground on the sun's side";
    EXPECT_TRUE(lit(glm::vec3(-8.0f, 0.0f, 8.0f))) << "ground beside the shadow";
    EXPECT_TRUE(lit(glm::vec3(0.0f, 8.0f, 0.0f))) << "the cube's top";
    EXPECT_TRUE(lit(glm::vec3(8.0f, 0.0f, 16.0f))) << "behind the hidden cube";

    // A sun that casts no shadows records nothing and leaves the matrices.
    const glm::mat4 before = renderer.shadows->CascadeMatrices()[0];
    renderer.sunCastsShadows = false;
    renderer.sunDirection = glm::vec3(0.0f, 1.0f, 0.0f);
    RunFrame([&] { renderer.RenderShadowPass(world); });
    EXPECT_EQ(renderer.shadows->CascadeMatrices()[0], before);
}


// The cascade pass keeps its maps while everything they were drawn from stays
// the same. To see whether a pass drew, the maps are cleared behind its back
// (as a probe capture would, without saying so): a pass that keeps them
// leaves them cleared, one that draws puts the shadow back.
TEST_F(ShadowMapTest, CascadesAreKeptOnlyWhileEverythingTheyWereDrawnFromStays) {
    constexpr std::uint32_t kSize = 512;
    StartCascadesOverGround(kSize);
    const EntityID cube = AddEntity(0, glm::vec3(0.0f, 4.0f, 0.0f), glm::vec3(8.0f));
    renderer.settings.shadowCascades = 2;

    // A frame's pass, walking the casters afresh as each frame does.
    const auto pass = [&] {
        RunFrame([&] {
            renderer.shadows->BeginFrame();
            renderer.RenderShadowPass(world);
        });
    };
    // Whether the ground behind the cube is in shadow in cascade 0's map.
    const auto shadowedBehindCube = [&] {
        const auto bytes = ReadImage(renderer.shadows->Cascades()[0].image, VK_IMAGE_ASPECT_DEPTH_BIT,
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {kSize, kSize, 1}, 4);
        return !LitInCascadeZero(bytes, kSize, glm::vec3(-8.0f, 0.0f, 0.0f));
    };
    const auto clearBehindItsBack = [&] {
        vulkan::OneTimeSubmit oneShot(*renderer.device);
        ASSERT_TRUE(oneShot.IsRecording());
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        for (const OwnedImage& cascade : renderer.shadows->Cascades()) {
            RecordImageTransition(oneShot.Get(), cascade.image, range, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            const VkClearDepthStencilValue clear{1.0f, 0};
            vkCmdClearDepthStencilImage(oneShot.Get(), cascade.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1,
                                        &range);
            RecordImageTransition(oneShot.Get(), cascade.image, range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                                  VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        }
        oneShot.SubmitAndWait();
    };

    pass();
    ASSERT_TRUE(renderer.shadows->CascadesHeld());
    ASSERT_TRUE(shadowedBehindCube());

    // Nothing changed: the pass records nothing, so the hidden clear stays.
    clearBehindItsBack();
    pass();
    EXPECT_FALSE(shadowedBehindCube()) << "an unchanged pass must keep the maps, not draw them again";

    // Each change of an input draws again. Small changes keep the shadow
    // where the check looks.
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a probe capture cleared the maps and says so",
         [&] { renderer.reflectionProbes->SetCascadesHoldClear(true); }},
        {"the caster moved", [&] { world.GetComponent<Transform>(cube)->position.z += 0.01f; }},
        {"the sun turned", [&] { renderer.sunDirection.z += 0.001f; }},
        {"the camera moved", [&] { LookFrom(0.01f); }},
        {"the active cascade count changed", [&] { renderer.settings.shadowCascades = 3; }},
        {"a mesh slot changed", [&] { renderer.meshes->NoteSlotChange(); }},
        {"the caster pipelines were made again",
         [&] { ASSERT_TRUE(renderer.shadows->CreatePipelines(MakeFramePassSetup(renderer))); }},
        {"the history was reset", [&] { renderer.shadows->ForgetCascades(); }},
    };
    for (const Case& c : cases) {
        clearBehindItsBack();
        c.change();
        pass();
        EXPECT_TRUE(shadowedBehindCube()) << c.what;
        EXPECT_TRUE(renderer.shadows->CascadesHeld()) << c.what;
    }

    // New maps start cleared and are drawn at the next pass.
    renderer.DestroyShadowMaps();
    EXPECT_FALSE(renderer.shadows->CascadesHeld());
    ASSERT_TRUE(renderer.CreateShadowMaps());
    pass();
    EXPECT_TRUE(shadowedBehindCube());
}

}  // namespace
}  // namespace kavo::test
