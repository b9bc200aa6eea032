// Reflection probes on a started renderer (lavapipe, Xvfb, validation with
// its synchronization checks): start-up, capture, prefilter, the frame's
// re-capture, the scene's use of the probes and the BRDF table, the face
// dump and the commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/brdf/brdf_lut.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/probes/probe_capture_views.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "engine/rhi/renderer.h"
#include "tests/common/image_compare.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/placed_entity.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Exercises the reflection probes on a live Vulkan renderer and judges them by texels read back,
// log lines and console replies. Start() brings each test to the state a start-up capture leaves;
// ReadFace and FillMipZero then move texels out of and into the cube array, and DrawSphere renders
// one frame for comparison. A capture writes mip 0, and the smaller mips are filtered from it when
// something first reads them, so the helpers settle that pending work before they touch the
// images. Tests of a shared suite inherit each other's images and bindings, which is why each of
// them calls Start() first.
constexpr std::uint32_t kFace = kProbeFaceSize;

// Matches by prefix because the log lines go on with varying numbers, such as the probe count.
// Searching with rfind from position 0 can match at the very start alone, so a prefix in the
// middle of a line does not count.
std::size_t CountLines(const LogCapture& log, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(log.Lines().begin(), log.Lines().end(), [&](const auto& line) {
        return line.message.rfind(prefix, 0) == 0;
    }));
}

// Common ground of the three suites below. SetUp only prepares the renderer; each test calls
// Start() itself, so that it can first install a LogCapture and see the start-up's own lines.
class ReflectionProbesFixture : public WindowedRendererTest {
protected:
    void SetUp() override {
        WindowedRendererTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be
        // checked here before the renderer is used.
        if (HasFatalFailure()) {
            return;
        }
        KeepValidationLayerMapped();
        // Has to be in place before Start() brings up the device; Start() then asserts that the
        // validation really is on.
        renderer->settings.deviceSynchronizationValidation = true;
        // What the last World sync saw belongs to the world of the test that
        // drew it: against it, this test's first frame would see a change.
        renderer->reflectionProbes->Snapshot() = {};
    }
    void TearDown() override {
        // The renderer can be missing when SetUp stopped early. A shared one lives on after this
        // fixture and its world member are gone, so it must not keep the pointer.
        if (renderer) {
            renderer->sceneWorld = nullptr;  // the tests' worlds go first
        }
        WindowedRendererTest::TearDown();
    }

    void Start() {
        // Read before InitializeRenderer, after which a fresh renderer and one handed on by an
        // earlier test of the suite look the same.
        const bool handedOn = renderer->initialized;
        ASSERT_TRUE(InitializeRenderer());
        ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
        ASSERT_NE(renderer->reflectionProbes->CubeArray().image, VK_NULL_HANDLE);
        if (handedOn) {
            // The suite's last test may have written the probe images, the
            // occlusion image they read (cleared back to 1 with the histories)
            // or the sky set's table binding: the table goes back and the
            // probes are captured again as the start-up captured them, of
            // sky and ground alone.
            renderer->device->WaitIdle();
            // A descriptor set must not be updated while submitted commands still use it, hence
            // the wait above. Binding 2 is the one that
            // TheSceneReadsTheProbesAndTheTableAtTheSkySet leaves pointing at the white texture.
            WriteEffectImage(renderer->device->GetDevice(), renderer->vk->skySet, 2,
                             renderer->brdfLut->Image().view, renderer->brdfLut->Sampler(),
                             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            // Comes after the binding is restored, because the capture shades the ground through
            // the same sky set. TearDown has cleared sceneWorld, so the capture finds no World to
            // draw.
            renderer->CaptureReflectionProbes();
        }
    }

    /// One mip of one probe face (layer 6p + f) as RGBA floats, rows top first.
    std::vector<glm::vec4> ReadFace(std::uint32_t probe, std::uint32_t face, std::uint32_t mip = 0) {
        vulkan::VulkanDevice& device = *renderer->device;
        // The smaller mips may still wait to be filtered, and a test must not read stale ones. Mip
        // 0 is left out on purpose: reading it keeps the filtering pending, which the test of the
        // first frame with probes on relies on.
        if (mip > 0) {
            renderer->PrefilterCapturedReflectionProbes();  // a reader of the mips
        }
        // With the device idle, no earlier frame is still sampling the image when its layout
        // changes below.
        device.WaitIdle();
        const std::uint32_t size = std::max(1u, kFace >> mip);
        // A texel is four 16-bit halves, 8 bytes. Mip 3, for example, is 256 >> 3 = 32 texels wide
        // and takes 32 x 32 x 8 = 8192 bytes.
        const std::size_t bytes = std::size_t{size} * size * 8;
        auto buffer = device.CreateBuffer(BufferUsage::TransferDestination, bytes, nullptr);
        if (!buffer) {
            return {};
        }
        {
            vulkan::OneTimeSubmit oneShot(device);
            const VkCommandBuffer cmd = oneShot.Get();
            const VkImage image = renderer->reflectionProbes->CubeArray().image;
            // One mip of one layer, so all other subresources stay in the layout the shaders
            // expect. Probe 3, face 3 is layer 3 x 6 + 3 = 21.
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, mip, 1, probe * 6 + face, 1};
            RecordImageTransition(cmd, image, range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                                  VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                                  VK_PIPELINE_STAGE_TRANSFER_BIT);
            // Row length and image height stay 0, which means tightly packed rows; the unpacking
            // loop below counts on that.
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, probe * 6 + face, 1};
            region.imageExtent = {size, size, 1};
            vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->GetHandle(), 1, &region);
            // The image goes back to the layout in which the scene samples it, and which the next
            // ReadFace or FillMipZero names as the old one.
            RecordImageTransition(cmd, image, range, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                                  VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            oneShot.SubmitAndWait();
        }
        // Four consecutive halves make one texel of the result. If the buffer cannot be created or
        // mapped, the caller gets an empty vector.
        std::vector<std::uint16_t> halves(bytes / 2);
        const void* mapped = buffer->Map();
        if (mapped == nullptr) {
            return {};
        }
        std::memcpy(halves.data(), mapped, bytes);
        buffer->Unmap();
        std::vector<glm::vec4> out(halves.size() / 4);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = glm::vec4(glm::unpackHalf1x16(halves[i * 4]), glm::unpackHalf1x16(halves[i * 4 + 1]),
                               glm::unpackHalf1x16(halves[i * 4 + 2]), glm::unpackHalf1x16(halves[i * 4 + 3]));
        }
        return out;
    }

    /// Fills mip 0 of all 24 layers: `texel(layer, x, y)` per texel.
    template <typename Fn>
    void FillMipZero(Fn&& texel) {
        vulkan::VulkanDevice& device = *renderer->device;
        // The mips of the last capture are filtered from its mip 0, not from this one.
        renderer->PrefilterCapturedReflectionProbes();
        device.WaitIdle();
        // The whole array is filled whatever the probe count setting says, so no layer keeps
        // texels of an earlier capture.
        const std::uint32_t layers = kMaxReflectionProbes * 6;
        std::vector<std::uint16_t> halves(std::size_t{kFace} * kFace * 4 * layers);
        for (std::uint32_t layer = 0; layer < layers; ++layer) {
            for (std::uint32_t y = 0; y < kFace; ++y) {
                for (std::uint32_t x = 0; x < kFace; ++x) {
                    const glm::vec4 c = texel(layer, x, y);
                    // Layers follow one another, then rows, then texels of four halves, as the
                    // tightly packed copy below reads them. Layer 2, y 1, x 3 starts at ((2 x 256
                    // + 1) x 256 + 3) x 4 = 525324.
                    const std::size_t at = ((std::size_t{layer} * kFace + y) * kFace + x) * 4;
                    for (int i = 0; i < 4; ++i) {
                        halves[at + static_cast<std::size_t>(i)] = glm::packHalf1x16(c[i]);
                    }
                }
            }
        }
        // Device-local with transfer use; the initial data goes up through a staging copy.
        auto buffer = device.CreateBuffer(BufferUsage::GpuOnly, halves.size() * 2, halves.data());
        ASSERT_NE(buffer, nullptr);
        // Declared after the buffer and waited for at the end, so the copy's source outlives the
        // GPU's use of it.
        vulkan::OneTimeSubmit oneShot(device);
        const VkCommandBuffer cmd = oneShot.Get();
        const VkImage image = renderer->reflectionProbes->CubeArray().image;
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
        RecordImageTransition(cmd, image, range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                                                VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, layers};
        region.imageExtent = {kFace, kFace, 1};
        vkCmdCopyBufferToImage(cmd, buffer->GetHandle(), image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // The new texels must be visible to fragment and compute shaders alike: the tests run the
        // prefilter straight after a fill, before any frame samples the faces.
        RecordImageTransition(cmd, image, range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                              VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        // A fill is not a capture and leaves no filtering pending, so a test that wants mips of
        // these texels has to call PrefilterReflectionProbes itself.
        oneShot.SubmitAndWait();
    }

    /// A frame that draws a sphere (mesh 2) of the given material in front of
    /// the camera with the scene pipeline; returns the HDR texels.
    std::vector<float> DrawSphere(float metallic, float roughness) {
        Renderer& r = *renderer;
        // Temporal anti-aliasing would blend in earlier frames; without it, two frames with equal
        // inputs can be compared texel by texel.
        r.settings.taa = false;
        const glm::vec3 eye(0.0f, 1.5f, -2.2f);
        const glm::mat4 view = glm::lookAtLH(eye, glm::vec3(0.0f, 1.5f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        const glm::mat4 projection =
            MakeCameraProjection(60.0f, static_cast<float>(windowWidth), static_cast<float>(windowHeight));
        r.BeginFrame();
        EXPECT_TRUE(r.IsFrameBegun());
        // Nothing may be recorded without a begun frame. The expectation above has reported the
        // failure by now, and the empty result tells the caller.
        if (!r.IsFrameBegun()) {
            return {};
        }
        // The draw is recorded by hand instead of through DrawScene, so the steps of a scene pass
        // have to be made here: uniforms, pipeline, descriptor sets, push constants, mesh buffers,
        // then the draw.
        r.UpdateSceneUniforms(projection * view, eye);
        const VkCommandBuffer cmd = r.FrameCommandBuffer()->GetHandle();
        const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(r.scenePipelines->Scene());
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
        BindSceneDescriptorSets(r, cmd, pipeline->GetLayout());
        // The scale applies first and the translation second, so the sphere grows about its own
        // centre and ends up at (0, 1.5, 0), straight ahead of the eye.
        InstanceData push = MakeScenePush(r, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.5f, 0.0f)) *
                                                 glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)),
                                          glm::vec4(0.9f, 0.9f, 0.9f, 1.0f));
        push.metallic = metallic;
        push.roughness = roughness;
        vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(push), &push);
        // The buffers and the index count must come from the same mesh slot.
        BindOwnMeshBuffers(cmd, r.meshes->Slots()[2]);
        vkCmdDrawIndexed(cmd, r.meshes->Slots()[2].indexCount, 1, 0, 0, 0);
        r.EndFrame();
        // The frame has to be finished on the GPU before its HDR image is read back.
        r.device->WaitIdle();
        return ReadHdrRegion(r, 0, 0, r.renderWidth, r.renderHeight);
    }

    /// Places a cube entity (mesh 0) in the test world.
    void AddCube(const glm::vec3& position, float scale) {
        // The entity goes into the test's world and nowhere else: it is drawn once a test hands
        // that world to the renderer, through sceneWorld or DrawScene.
        core::MeshComponent mesh;
        mesh.meshID = 0;
        mesh.visible = true;
        AddScaledMeshEntity(world, position, glm::vec3(scale), mesh);
    }

    core::World world;
};

// The suite's tests share one started renderer.
class ReflectionProbesTest : public ReflectionProbesFixture {
protected:
    void SetUp() override {
        // Must be set before the base SetUp runs, since that is where the fixture gets its
        // renderer.
        shareRendererInSuite = true;
        ReflectionProbesFixture::SetUp();
    }
};

// The capture tests, which alone take most of a minute: a suite of their
// own, sharing a renderer of its own.
class ReflectionProbesCaptureTest : public ReflectionProbesTest {};

// What the start-up itself does, on a renderer of the test's own.
class ReflectionProbesStartTest : public ReflectionProbesFixture {};

// Mean absolute difference per channel value, for example (|1 - 1| + |2 - 4|) / 2 = 1 for {1, 2}
// and {1, 4}. An empty first image gives 0 instead of a division by zero, which reads as "equal",
// so a check for equality needs a check for texels first.
double MeanDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        sum += std::abs(static_cast<double>(a[i]) - b[i]);
    }
    return a.empty() ? 0.0 : sum / static_cast<double>(a.size());
}

TEST_F(ReflectionProbesStartTest, StartUpMakesTheTableAndTheProbesAndCapturesTheDefaultProbe) {
    // Installed before Start(), or the start-up's lines would be missed.
    LogCapture log;
    Start();
    const std::vector<std::string> order = {
        "Atmosphere LUTs ready",
        "BRDF integration LUT ready (512x512 RG16F)",
        "Reflection probes ready (256x256 R16G16B16A16, 4 probes × 6 faces × 7 mips)",
        "Sky pipeline created successfully",
        "Cube mesh: 24 verts, 36 indices",
        "Reflection probes captured (1 probes × 6 faces, drawing ground)",
        "Renderer initialized successfully",
    };
    std::size_t next = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        // The index moves on only when the awaited line turns up. Other lines may come in between,
        // but a line that is early or missing stops the walk, and the index then names it in the
        // failure message.
        if (next < order.size() && line.message.rfind(order[next], 0) == 0) {
            ++next;
        }
        EXPECT_EQ(line.message.find("Vulkan error"), std::string::npos) << line.message;
    }
    EXPECT_EQ(next, order.size()) << "missing or out of order: " << (next < order.size() ? order[next] : "");
    EXPECT_FALSE(renderer->settings.reflectionProbeRefresh);
    EXPECT_FALSE(renderer->settings.reflectionProbe);  // restored after the capture
    // With the probes off nothing reads the mips: the start-up leaves them to
    // the first frame that does.
    EXPECT_EQ(CountLines(log, "Reflection probes prefiltered ("), 0u);
    // One probe has a captured mip 0 whose smaller mips are still to be filtered.
    EXPECT_EQ(renderer->reflectionProbes->UnfilteredCount(), 1u);

    // The default probe at (0, 2, 0) sees sky above and the grey ground below.
    const std::vector<glm::vec4> up = ReadFace(0, 2);
    const std::vector<glm::vec4> down = ReadFace(0, 3);
    // Texel (128, 128) of a 256-texel face lies next to the face's axis, so these two look
    // straight up (+Y, face 2) and straight down (-Y, face 3).
    const glm::vec4 sky = up[128 * kFace + 128];
    const glm::vec4 ground = down[128 * kFace + 128];
    EXPECT_GT(sky.b, sky.r) << "a blue sky straight up";
    EXPECT_GT(ground.r, 0.0f);
    // The grey ground (albedo 0.55, 0.55, 0.58) lit by the sun and by the blue
    // sky's ambient light, which no occlusion damps (the AO image is 1 until
    // a frame traces it): bluer than its albedo, far warmer than the sky.
    EXPECT_NEAR(ground.r / ground.b, 0.64f, 0.05f) << "the grey ground straight down";
    // The ratio of red to blue tells the surfaces apart whatever their brightness. The albedo
    // alone would give 0.55 / 0.58, about 0.95; the blue ambient light pulls the ground down to
    // about 0.64, and the sky has to lie lower still.
    EXPECT_GT(ground.r / ground.b, sky.r / sky.b + 0.1f) << "the ground is not sky";
    EXPECT_EQ(sky.a, 1.0f);
    // The other probes were not captured: their layers were never written.
}

// The capture shades the ground with the scene's occlusion image (sky-set
// binding 4): an occlusion of 0 takes the sky's ambient light away, and
// making the probes again keeps reading that image, not a stand-in.
TEST_F(ReflectionProbesCaptureTest, CapturesReadTheOcclusionImageAlsoAfterTheProbesAreMadeAgain) {
    Start();
    const VkImage ao = renderer->rtVisibility->AO().image.image.image;
    ASSERT_NE(ao, VK_NULL_HANDLE);
    // The reference, read while the occlusion image still holds 1, before the clear below.
    const glm::vec4 open = ReadFace(0, 3)[128 * kFace + 128];
    {
        vulkan::OneTimeSubmit oneShot(*renderer->device);
        const VkCommandBuffer cmd = oneShot.Get();
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        RecordImageTransition(cmd, ao, range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT);
        // An occlusion of 0 means fully occluded, which leaves the ground with the sun's light
        // alone.
        const VkClearColorValue occluded{{0.0f, 0.0f, 0.0f, 0.0f}};
        vkCmdClearColorImage(cmd, ao, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &occluded, 1, &range);
        RecordImageTransition(cmd, ao, range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                              VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        oneShot.SubmitAndWait();
    }
    renderer->CaptureReflectionProbes();
    const glm::vec4 occluded = ReadFace(0, 3)[128 * kFace + 128];
    EXPECT_LT(occluded.b, 0.9f * open.b) << "no sky light without occlusion data";
    // Losing blue light lowers both channels but blue by more, so the ratio rises. A ground that
    // had merely become darker would keep its ratio and fail here.
    EXPECT_GT(occluded.r / occluded.b, open.r / open.b + 0.1f) << "the blue ambient is what went";

    renderer->device->WaitIdle();
    // The images must be out of use before they are destroyed, hence the wait. New ones start
    // without content, so a capture has to follow before ReadFace can be compared.
    renderer->DestroyReflectionProbes();
    ASSERT_TRUE(renderer->CreateReflectionProbes());
    renderer->CaptureReflectionProbes();
    // The occlusion image still holds 0. Had the new probes been bound to another image, the
    // ambient light would be back and blue would exceed the value captured before.
    const glm::vec4 again = ReadFace(0, 3)[128 * kFace + 128];
    EXPECT_NEAR(again.r, occluded.r, 1e-3f);
    EXPECT_NEAR(again.b, occluded.b, 1e-3f);
}

// The captured ground is the ground the camera sees from the probe's place
// looking straight down: the same shading, sky light and occlusion image.
TEST_F(ReflectionProbesCaptureTest, TheCapturedGroundIsTheGroundTheCameraSeesFromTheProbe) {
    Start();
    // Read before the frame below, so the value is the start-up capture's own.
    const glm::vec4 captured = ReadFace(0, 3)[128 * kFace + 128];
    Renderer& r = *renderer;
    r.settings.taa = false;
    const glm::vec3 eye(0.0f, 2.0f, 0.0f);  // the default probe
    // The view runs along -Y, so the usual up vector (0, 1, 0) would be parallel to it and give no
    // valid basis; +Z takes its place.
    const glm::mat4 view = glm::lookAtLH(eye, glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    const glm::mat4 projection =
        MakeCameraProjection(90.0f, static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    // The capture had no World to draw, so the frame gets an empty one: both images show sky and
    // ground alone.
    core::World empty;
    r.BeginFrame();
    ASSERT_TRUE(r.IsFrameBegun());
    r.DrawScene(empty, projection * view, eye, kNullEntity);
    r.EndFrame();
    r.device->WaitIdle();
    const std::vector<float> seen = ReadHdrRegion(r, r.renderWidth / 2, r.renderHeight / 2, 1, 1);
    ASSERT_EQ(seen.size(), 4u);
    for (int c = 0; c < 3; ++c) {
        // One percent of the seen value, not equality: texel (128, 128) and the window's centre
        // pixel each cover a small patch beside the exact axis, and the patches differ in size.
        EXPECT_NEAR(captured[c], seen[static_cast<std::size_t>(c)], 0.01f * seen[static_cast<std::size_t>(c)])
            << "channel " << c;
    }
}

TEST_F(ReflectionProbesCaptureTest, CaptureDrawsTheWorldWhereTheCubeSamplerLooksAndKeepsOtherFaces) {
    Start();
    // The start-up capture drew no World: sky and ground only.
    renderer->sceneWorld = &world;
    // All six faces are kept, since the other five must come through the next capture unchanged at
    // their centres.
    std::vector<std::vector<glm::vec4>> before;
    for (std::uint32_t f = 0; f < 6; ++f) {
        before.push_back(ReadFace(0, f));
    }
    // One cube straight along +X of the probe at (0, 2, 0), one towards
    // (1, 0.5, 0.5): through face 0 that is u = v = -0.5, texel (64, 64).
    AddCube(glm::vec3(4.0f, 2.0f, 0.0f), 1.0f);
    // The face's s follows -z and its t follows -y, so the direction (1, 0.5, 0.5) gives s = t =
    // 0.5 x (-0.5 + 1) = 0.25, and 0.25 x 256 = 64.
    AddCube(glm::vec3(0.0f, 2.0f, 0.0f) + 6.0f * glm::vec3(1.0f, 0.5f, 0.5f), 0.6f);
    LogCapture log;
    renderer->CaptureReflectionProbes();
    EXPECT_TRUE(log.Has("Reflection probes captured (1 probes × 6 faces, drawing ground)"));
    const std::vector<glm::vec4> face0 = ReadFace(0, 0);
    const auto at = [](const std::vector<glm::vec4>& face, std::uint32_t x, std::uint32_t y) {
        return face[y * kFace + x];
    };
    EXPECT_NE(at(face0, 128, 128), at(before[0], 128, 128)) << "the cube replaces the sky ahead";
    EXPECT_NE(at(face0, 64, 64), at(before[0], 64, 64)) << "the second cube up and towards +Z";
    // The mirror images of (64, 64). A face flipped in x, in y or in both would show the second
    // cube at one of them.
    for (const auto& [x, y] : {std::pair{192u, 64u}, std::pair{64u, 192u}, std::pair{192u, 192u}}) {
        EXPECT_EQ(at(face0, x, y), at(before[0], x, y)) << x << "," << y;
    }
    // Neither cube lies along the axis of another face, so these centres must repeat exactly.
    for (std::uint32_t f = 1; f < 6; ++f) {
        const std::vector<glm::vec4> face = ReadFace(0, f);
        EXPECT_EQ(at(face, 128, 128), at(before[f], 128, 128)) << "face " << f;
    }
    // An invisible mesh is not captured.
    world.ForEach<core::MeshComponent>([](EntityID, core::MeshComponent& mesh) { mesh.visible = false; });
    renderer->CaptureReflectionProbes();
    // Hiding the meshes brings the old sky back bit for bit, which also shows that a capture
    // replaces the earlier content and does not draw over it.
    EXPECT_EQ(at(ReadFace(0, 0), 128, 128), at(before[0], 128, 128));
}

TEST_F(ReflectionProbesCaptureTest, ACaptureCoversTheEffectiveCountOfProbes) {
    Start();
    struct Case {
        std::uint32_t setting;
        const char* line;
    };
    // The capture clamps the count to 1..4 itself: 0 gives one probe and 7 gives four. The setting
    // is written directly here because the console command would clamp it beforehand.
    const Case cases[] = {{0, "Reflection probes captured (1 probes × 6 faces, drawing ground)"},
                          {7, "Reflection probes captured (4 probes × 6 faces, drawing ground)"}};
    for (std::uint32_t p = 0; p < kMaxReflectionProbes; ++p) {
        renderer->settings.reflectionProbePositions[p] = glm::vec3(10.0f * static_cast<float>(p), 2.0f, 0.0f);
    }
    for (const Case& c : cases) {
        renderer->settings.reflectionProbeCount = c.setting;
        // A new capture of the log for each case, so the line of the previous case cannot satisfy
        // this one.
        LogCapture log;
        renderer->CaptureReflectionProbes();
        EXPECT_TRUE(log.Has(c.line)) << c.setting;
    }
    // Probe 3 (captured with the count of 7) sees the ground below it.
    const glm::vec4 below = ReadFace(3, 3)[128 * kFace + 128];
    EXPECT_GT(below.r, 0.0f);
}

TEST_F(ReflectionProbesTest, PrefilterKeepsAUniformColourAndABrightDirectionInItsFace) {
    Start();
    // Three different channel values reveal a swap, and values above 1 reveal a clamp to the
    // displayable range.
    const glm::vec4 colour(0.25f, 1.5f, 3.0f, 1.0f);
    // With the same colour in all directions, any properly normalized weighting must return that
    // colour, so the check holds for each mip without knowing the filter's shape.
    FillMipZero([&](std::uint32_t, std::uint32_t, std::uint32_t) { return colour; });
    // The prefilter covers as many probes as the count setting says, so the loop below stops at
    // two.
    renderer->settings.reflectionProbeCount = 2;
    renderer->PrefilterReflectionProbes();
    for (std::uint32_t p = 0; p < 2; ++p) {
        for (std::uint32_t mip = 0; mip < kProbeMipCount; ++mip) {
            for (std::uint32_t f = 0; f < 6; ++f) {
                const std::vector<glm::vec4> face = ReadFace(p, f, mip);
                // A sample of the texels is enough. The step of 7 does not divide the face widths,
                // so the samples wander across the columns; a 4 x 4 mip is still read at 0, 7 and
                // 14.
                for (std::size_t i = 0; i < face.size(); i += 7) {
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_NEAR(face[i][c], colour[c], 2e-3f * colour[c])
                            << "probe " << p << " mip " << mip << " face " << f << " texel " << i;
                    }
                    ASSERT_EQ(face[i].a, 1.0f);
                }
            }
        }
    }

    // Black everywhere but a small bright patch at the centre of probe 0's +Y face.
    FillMipZero([&](std::uint32_t layer, std::uint32_t x, std::uint32_t y) {
        // Layer 2 is probe 0, face 2. The patch covers texels 120 to 135 both ways, 16 x 16 around
        // the face's centre.
        const bool patch = layer == 2 && x >= 120 && x < 136 && y >= 120 && y < 136;
        return patch ? glm::vec4(100.0f, 100.0f, 100.0f, 1.0f) : glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    });
    renderer->settings.reflectionProbeCount = 1;
    renderer->PrefilterReflectionProbes();
    for (std::uint32_t mip : {1u, 3u, 5u}) {
        const std::uint32_t size = kFace >> mip;
        // Starts below any possible texel, so the first one read takes the lead. On an all-black
        // result that would be face 0, and the expectation of face 2 would fail as it should.
        float best = -1.0f;
        std::uint32_t bestFace = 99;
        float faceTwoCentre = 0.0f;
        for (std::uint32_t f = 0; f < 6; ++f) {
            const std::vector<glm::vec4> face = ReadFace(0, f, mip);
            for (std::uint32_t i = 0; i < face.size(); ++i) {
                if (face[i].r > best) {
                    best = face[i].r;
                    bestFace = f;
                }
            }
            if (f == 2) {
                // The centre of this mip, for example 4 x 8 + 4 = 36 in the 8 x 8 texels of mip 5.
                faceTwoCentre = face[(size / 2) * size + size / 2].r;
            }
        }
        EXPECT_EQ(bestFace, 2u) << "mip " << mip;
        EXPECT_GT(faceTwoCentre, 0.0f) << "mip " << mip;
        // The opposite face sees none of it.
        const std::vector<glm::vec4> opposite = ReadFace(0, 3, mip);
        // Exactly 0 and not merely small: the patch lies 180 degrees away, and no sample taken
        // around this direction may reach it.
        EXPECT_EQ(opposite[(size / 2) * size + size / 2].r, 0.0f) << "mip " << mip;
    }
}

TEST_F(ReflectionProbesTest, TheSceneReadsTheProbesAndTheTableAtTheSkySet) {
    Start();
    // The first frame has the probes off and serves as the reference. A smooth metal shows mostly
    // its reflection, so a change of the reflection's source stands out.
    const std::vector<float> skyLut = DrawSphere(1.0f, 0.2f);
    renderer->settings.reflectionProbe = true;
    const std::vector<float> probes = DrawSphere(1.0f, 0.2f);
    // Empty frames would make MeanDifference return 0 and let the equality check further down pass
    // without comparing anything.
    ASSERT_FALSE(probes.empty());
    EXPECT_GT(MeanDifference(skyLut, probes), 1e-3) << "a metallic sphere reflects the probe, not the sky view";

    // Binding 2 already holds the table: writing it again changes nothing,
    // writing white (A = B = 1) does.
    const VkDevice device = renderer->device->GetDevice();
    // The frame just drawn used this descriptor set, so the device has to be idle before the set
    // is updated.
    renderer->device->WaitIdle();
    WriteEffectImage(device, renderer->vk->skySet, 2, renderer->brdfLut->Image().view, renderer->brdfLut->Sampler(),
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const std::vector<float> rewritten = DrawSphere(1.0f, 0.2f);
    // The control for the next step: rewriting the binding changes no texel, so a difference after
    // the white texture comes from the table's content and not from the write.
    EXPECT_EQ(MeanDifference(probes, rewritten), 0.0);
    const TextureEntry& white = renderer->textureTable->Entries()[renderer->textureTable->WhiteId()];
    renderer->device->WaitIdle();
    WriteEffectImage(device, renderer->vk->skySet, 2, white.texture->GetView(), white.texture->GetSampler(),
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The white texture stays bound when the test ends; Start() puts the table back for whichever
    // test of the suite runs next.
    const std::vector<float> whiteTable = DrawSphere(1.0f, 0.2f);
    EXPECT_GT(MeanDifference(probes, whiteTable), 1e-3);
}

TEST_F(ReflectionProbesTest, FramesCaptureOnlyWhenTheWorldsProbesChange) {
    Start();
    const glm::mat4 viewProj =
        MakeCameraProjection(60.0f, static_cast<float>(windowWidth), static_cast<float>(windowHeight)) *
        glm::lookAtLH(glm::vec3(0.0f, 2.0f, -5.0f), glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const auto frames = [&](int count) {
        // Lives for one call of the lambda, so the returned count covers just these frames.
        LogCapture log;
        for (int i = 0; i < count; ++i) {
            // BeginFrame runs the capture that an earlier DrawScene asked for. A change in the
            // World therefore shows up one frame later, and n frames that all ask for a capture
            // contain n - 1 of them when none was pending before.
            renderer->BeginFrame();
            EXPECT_TRUE(renderer->IsFrameBegun());
            renderer->DrawScene(world, viewProj, glm::vec3(0.0f, 2.0f, -5.0f), EntityID{});
            renderer->EndFrame();
        }
        return CountLines(log, "Reflection probes captured (");
    };
    // A World without probes keeps the start-up capture.
    EXPECT_EQ(frames(2), 0u);
    // A probe entity differs from the start-up table: the next frame
    // captures (with it), the following ones do not.
    const EntityID probe = AddEntityAt(world, glm::vec3(1.0f, 3.0f, 0.0f));
    world.AddComponent(probe, core::ReflectionProbe{true, 40.0f});
    EXPECT_EQ(frames(1), 0u);  // this frame's DrawScene sees it first
    // The first of the three frames captures; the other two find the table equal to the World.
    EXPECT_EQ(frames(3), 1u);
    EXPECT_EQ(renderer->settings.reflectionProbePositions[0], glm::vec3(1.0f, 3.0f, 0.0f));
    // A probe whose radius is not a number captures on every frame.
    world.GetComponent<core::ReflectionProbe>(probe)->influenceRadius = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(frames(3), 2u);  // the first of them only records it
    // (Removal and refresh requests are the sync's and the commands' tests.)
}

// The mips are filtered by the first frame that reads them, from the mip 0 of
// the last capture: frames with the probes off before it change neither, and
// the result is what a prefilter of that mip 0 gives, bit for bit.
TEST_F(ReflectionProbesTest, TheFirstFrameWithProbesOnFiltersTheCapturedMipsOnce) {
    Start();
    ASSERT_GE(renderer->reflectionProbes->UnfilteredCount(), 1u);
    // Stands towards +Z, in view of face 4. The capture was made without it, so if one of the
    // frames below captured again, that face would change and the comparison near the end would
    // fail.
    AddCube(glm::vec3(0.0f, 0.5f, 3.0f), 1.0f);
    const glm::vec3 eye(0.0f, 2.0f, -5.0f);
    const glm::mat4 viewProj =
        MakeCameraProjection(60.0f, static_cast<float>(windowWidth), static_cast<float>(windowHeight)) *
        glm::lookAtLH(eye, glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const auto frame = [&](bool probesOn) {
        // The setting is on for this one frame and off again afterwards, so the log count tells
        // whether this frame had to filter.
        renderer->settings.reflectionProbe = probesOn;
        LogCapture log;
        renderer->BeginFrame();
        EXPECT_TRUE(renderer->IsFrameBegun());
        renderer->DrawScene(world, viewProj, eye, EntityID{});
        renderer->EndFrame();
        renderer->settings.reflectionProbe = false;
        return CountLines(log, "Reflection probes prefiltered (");
    };
    // Reads mip 0, which leaves the filtering pending for the frames below.
    const std::vector<glm::vec4> captured = ReadFace(0, 4);
    EXPECT_EQ(frame(false), 0u);
    EXPECT_EQ(frame(false), 0u);
    EXPECT_GE(renderer->reflectionProbes->UnfilteredCount(), 1u);
    EXPECT_EQ(frame(true), 1u);
    EXPECT_EQ(renderer->reflectionProbes->UnfilteredCount(), 0u);
    // Nothing is pending any more, so a second frame with the probes on must not filter again.
    EXPECT_EQ(frame(true), 0u);

    const auto mips = [&] {
        std::vector<glm::vec4> all;
        for (std::uint32_t mip = 1; mip < kProbeMipCount; ++mip) {
            for (std::uint32_t f = 0; f < 6; ++f) {
                // Reading a mip settles pending filtering first; with the count at 0 that does
                // nothing, so these are the texels the frame itself produced.
                const std::vector<glm::vec4> face = ReadFace(0, f, mip);
                all.insert(all.end(), face.begin(), face.end());
            }
        }
        return all;
    };
    const std::vector<glm::vec4> filteredByTheFrame = mips();
    // Six mips from 128 down to 4 texels wide, on six faces: 6 x 21840 = 131040 texels. A failed
    // readback would come back empty both times and compare equal, so the size is checked first.
    ASSERT_EQ(filteredByTheFrame.size(), std::size_t{6} * (128 * 128 + 64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4));
    EXPECT_EQ(ReadFace(0, 4), captured) << "frames leave the captured faces alone";
    // Filters regardless of what is pending, from the same mip 0, as the reference for the frame's
    // result.
    renderer->PrefilterReflectionProbes();
    EXPECT_EQ(mips(), filteredByTheFrame);
}

TEST_F(ReflectionProbesTest, CommandsFollowTheirTable) {
    Start();
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    struct CommandCase {
        const char* line;
        const char* reply;
    };
    // The lines run in order against the same settings, so a row may depend on those before it:
    // the count of 3 survives three rejected lines and is read back after them. A toggle is
    // switched off by the exact text 0 alone, so 00 and off turn it on, and further arguments are
    // ignored. Counts are clamped (9 to 4, -3 to 1), while trailing letters or a number too large
    // bring the usage text.
    const CommandCase cases[] = {
        {"r.reflection.probe", "r.reflection.probe = 0"},
        {"r.reflection.probe yes", "r.reflection.probe = 1"},
        {"r.reflection.probe 0", "r.reflection.probe = 0"},
        {"r.reflection.probe 00", "r.reflection.probe = 1"},
        {"r.reflection.probe 0 1", "r.reflection.probe = 0"},
        {"r.reflection.probe.gizmo", "r.reflection.probe.gizmo = 0"},
        {"r.reflection.probe.gizmo off", "r.reflection.probe.gizmo = 1"},
        {"r.reflection.probe.gizmo 0", "r.reflection.probe.gizmo = 0"},
        {"r.reflection.probe.count", "r.reflection.probe.count = 1"},
        {"r.reflection.probe.count 9", "r.reflection.probe.count = 4"},
        {"r.reflection.probe.count 0", "r.reflection.probe.count = 1"},
        {"r.reflection.probe.count -3", "r.reflection.probe.count = 1"},
        {"r.reflection.probe.count 3", "r.reflection.probe.count = 3"},
        {"r.reflection.probe.count 2xyz", "usage: r.reflection.probe.count <1..4>"},
        {"r.reflection.probe.count abc", "usage: r.reflection.probe.count <1..4>"},
        {"r.reflection.probe.count 99999999999", "usage: r.reflection.probe.count <1..4>"},
        {"r.reflection.probe.count", "r.reflection.probe.count = 3"},
        {"r.reflection.probe.radius 1 0", "r.reflection.probe.radius[1] = 0"},
        {"r.reflection.probe.radius 2 12.5", "r.reflection.probe.radius[2] = 12.5"},
        {"r.reflection.probe.radius 2 7m", "usage: r.reflection.probe.radius <i> <r>"},
        {"r.reflection.probe.radius 2 inf", "usage: r.reflection.probe.radius <i> <r>"},
        {"r.reflection.probe.radius 3 nan", "r.reflection.probe.radius[3] = nan"},
        {"r.reflection.probe.radius 4 1", "probe index out of range [0..3]"},
        {"r.reflection.probe.radius -1 1", "probe index out of range [0..3]"},
        {"r.reflection.probe.radius 1", "usage: r.reflection.probe.radius <i> <r>"},
        {"r.reflection.probe.radius 1 abc", "usage: r.reflection.probe.radius <i> <r>"},
        {"r.reflection.probe.radius x 1", "usage: r.reflection.probe.radius <i> <r>"},
        {"r.reflection.probe.pos 1 4 5.5 -6", "r.reflection.probe.pos[1] = (4, 5.5, -6)"},
        {"r.reflection.probe.pos 4 0 0 0", "probe index out of range [0..3]"},
        {"r.reflection.probe.pos -1 0 0 0", "probe index out of range [0..3]"},
        {"r.reflection.probe.pos 2 0 x 0", "usage: r.reflection.probe.pos <i> <x> <y> <z>"},
        {"r.reflection.probe.pos 2 0 0", "usage: r.reflection.probe.pos <i> <x> <y> <z>"},
        {"r.reflection.probe.refresh", "Reflection probe refresh requested"},
        {"r.reflection.probe.dumpface 0", "usage: r.reflection.probe.dumpface <probe> <face=0..5> [path]"},
        {"r.reflection.probe.dumpface a 1", "usage: r.reflection.probe.dumpface <probe> <face=0..5> [path]"},
        {"r.reflection.probe.dumpface 0 6", "dump failed (see log)"},
        {"r.reflection.probe.dumpface 4 0", "dump failed (see log)"},
        {"r.reflection.probe.dumpface -1 0", "dump failed (see log)"},
    };
    for (const CommandCase& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    // The reply repeats the radius as typed, 0, but the stored value is held at 0.001 or more. The
    // nan given for probe 3 ends at the same lower limit, so it does not reach the settings.
    EXPECT_EQ(renderer->settings.reflectionProbeRadii[1], 0.001f);
    EXPECT_EQ(renderer->settings.reflectionProbeRadii[2], 12.5f);
    EXPECT_EQ(renderer->settings.reflectionProbeRadii[3], 0.001f);
    // No row sets the radius of probe 0, so it keeps its default.
    EXPECT_EQ(renderer->settings.reflectionProbeRadii[0], 500.0f);
    EXPECT_EQ(renderer->settings.reflectionProbePositions[1], glm::vec3(4.0f, 5.5f, -6.0f));
    // One of the rejected lines had a valid x and a bad y. The position is still the default, so
    // nothing is stored unless all three numbers parse.
    EXPECT_EQ(renderer->settings.reflectionProbePositions[2], glm::vec3(0.0f, 2.0f, 0.0f));
    // The command only raises the flag; no frame has run here that could have captured and cleared
    // it.
    EXPECT_TRUE(renderer->settings.reflectionProbeRefresh);
    // Help texts as registered.
    const struct {
        const char* name;
        const char* help;
    } helps[] = {
        {"r.reflection.probe", "Toggle PBR reflection probe (0 = sky-view LUT, 1 = cubemap probe)."},
        {"r.reflection.probe.refresh", "Re-capture the reflection probe (picks up new world entities)."},
        {"r.reflection.probe.count", "Set active reflection probe count [1..4]. Refresh to recapture."},
        {"r.reflection.probe.dumpface",
         "Dump probe N face F to PNG. Usage: r.reflection.probe.dumpface <probe> <face> [path]"},
        {"r.reflection.probe.gizmo", "Toggle reflection-probe wireframe gizmo (default 0)."},
        {"r.reflection.probe.radius", "Set probe N influence radius. Usage: r.reflection.probe.radius <i> <r>"},
        {"r.reflection.probe.pos", "Set probe N world position. Usage: r.reflection.probe.pos <i> <x> <y> <z>"},
    };
    for (const auto& h : helps) {
        const auto it = console.GetCommands().find(h.name);
        // Fatal, because the iterator is dereferenced in the next line and an unknown name would
        // give the end iterator.
        ASSERT_NE(it, console.GetCommands().end()) << h.name;
        EXPECT_EQ(it->second.help, h.help);
    }
}

TEST_F(ReflectionProbesTest, FaceDumpWritesBelowTheWorkingDirectoryOnly) {
    Start();
    TempDir work;
    TempDir outside;
    const std::filesystem::path previous = std::filesystem::current_path();
    // Dump paths are relative to the working directory, so the test moves into a temporary folder
    // of its own.
    std::filesystem::current_path(work.Path());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    LogCapture log;
    // Without a path, the file name is made from the probe and face numbers.
    EXPECT_EQ(console.Execute("r.reflection.probe.dumpface 0 2"), "Dumped probe 0 face 2 → probe_0_face_2.png");
    EXPECT_TRUE(log.Has("Captured probe 0 face 2 to probe_0_face_2.png (Reinhard-tonemapped)"));
    EXPECT_EQ(console.Execute("r.reflection.probe.dumpface 0 6"), "dump failed (see log)");
    EXPECT_TRUE(log.Has("CaptureProbeFaceToPNG: index out of range"));
    EXPECT_EQ(console.Execute("r.reflection.probe.dumpface 0 3 ../x.png"), "dump failed (see log)");
    EXPECT_TRUE(log.Has("CaptureProbeFaceToPNG: refused path ../x.png"));
    const std::string absolute = outside / "y.png";
    EXPECT_EQ(console.Execute("r.reflection.probe.dumpface 0 3 " + absolute), "dump failed (see log)");
    EXPECT_TRUE(log.Has("CaptureProbeFaceToPNG: refused path " + absolute));
    // A valid path still works after the refusals, and its picture is compared with the sky's at
    // the end.
    EXPECT_EQ(console.Execute("r.reflection.probe.dumpface 0 3 down.png"), "Dumped probe 0 face 3 → down.png");
    // Restored before the first fatal assertion on the pictures, which would leave the test early,
    // and before the temporary folder is removed.
    std::filesystem::current_path(previous);

    // The reply and the log only claim a refusal; these two checks show that no file was written.
    EXPECT_FALSE(std::filesystem::exists(work.Path().parent_path() / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(absolute));
    // The sky straight up, as PNG bytes: Reinhard of the face's own texels.
    const RgbaImage up = LoadPng(work.Path() / "probe_0_face_2.png");
    ASSERT_EQ(up.width, 256);
    ASSERT_EQ(up.height, 256);
    const std::vector<glm::vec4> face = ReadFace(0, 2);
    // Every 97th texel; 97 does not divide the width of 256, so the samples spread over all parts
    // of the rows.
    for (std::size_t i = 0; i < face.size(); i += 97) {
        for (int c = 0; c < 3; ++c) {
            // Maps 0 to infinity onto 0 to 1, and the cast below truncates: a texel value of 1
            // gives 0.5 x 255 = 127.5 and so byte 127.
            const float v = face[i][c] / (face[i][c] + 1.0f);
            EXPECT_EQ(up.pixels[i * 4 + static_cast<std::size_t>(c)], static_cast<std::uint8_t>(v * 255.0f)) << i;
        }
        EXPECT_EQ(up.pixels[i * 4 + 3], 255);
    }
    const std::size_t centre = (128 * 256 + 128) * 4;
    // Offset 2 is blue and offset 0 is red in the RGBA bytes of the picture's centre.
    EXPECT_GT(up.pixels[centre + 2], up.pixels[centre]) << "blue sky";
    const RgbaImage down = LoadPng(work.Path() / "down.png");
    ASSERT_EQ(down.width, 256);
    // Sky and ground cannot give the same picture, so the face argument really chose the layer.
    EXPECT_NE(down.pixels, up.pixels);
}

}  // namespace
}  // namespace kavo::test
