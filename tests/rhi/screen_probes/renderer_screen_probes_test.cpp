// The probe pass and the upsample on lavapipe with the validation layer and
// its synchronization checks, against CPU evaluations: the probes' random
// rays from the pass's hash, the read-back sky-view table, the surface
// cache's cards, and the upsample's bilateral weights.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/matrix.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/screen_probes/screen_probe_grid.h"
#include "engine/rhi/private/screen_probes/screen_probes.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/surface_cache/surface_cache.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/sdf/aurora_gpu_fixture.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

constexpr float kPi = 3.14159265358979f;
constexpr std::uint32_t kSkyWidth = 192;
constexpr std::uint32_t kSkyHeight = 108;

std::uint32_t Hash(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// The directions every probe traces at a frame counter round an axis, as the
// pass draws them: one jittered ray in each of 4 x 4 strata of the cosine-
// weighted hemisphere, the jitter the same for every probe of a frame.
std::vector<glm::vec3> ProbeRaysAround(std::uint32_t counter, const glm::vec3& forward) {
    std::uint32_t s = (counter * 83492791u) ^ 2747636419u;
    const auto rand01 = [&s] {
        s = Hash(s);
        return static_cast<float>(static_cast<double>(s) / 4294967296.0);
    };
    const glm::vec3 up = std::abs(forward.y) >= 0.999f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec3 t = glm::normalize(glm::cross(up, forward));
    const glm::vec3 b = glm::cross(forward, t);
    constexpr int kSide = 4;
    static_assert(kSide * kSide == static_cast<int>(kScreenProbeRays));
    std::vector<glm::vec3> rays;
    for (int i = 0; i < kSide * kSide; ++i) {
        const float u = (static_cast<float>(i / kSide) + rand01()) / kSide;
        const float v = (static_cast<float>(i % kSide) + rand01()) / kSide;
        const float r = std::sqrt(u);
        const float phi = 2.0f * kPi * v;
        const glm::vec3 local(r * std::cos(phi), r * std::sin(phi), std::sqrt(std::max(0.0f, 1.0f - u)));
        rays.push_back(glm::normalize(t * local.x + b * local.y + forward * local.z));
    }
    return rays;
}

// The same for a probe that shows no surface: round the view ray through the
// pixel it stands on (the one just past its tile's centre).
std::vector<glm::vec3> ProbeRays(std::uint32_t x, std::uint32_t y, std::uint32_t counter, const glm::mat4& invViewProj,
                                 const glm::vec3& eye, std::uint32_t width, std::uint32_t height) {
    const glm::vec2 pixel = glm::vec2(x, y) * 16.0f + 8.0f + 0.5f;
    const glm::vec2 clip = pixel / glm::vec2(width, height) * 2.0f - 1.0f;
    const glm::vec4 far = invViewProj * glm::vec4(clip, 1.0f, 1.0f);
    return ProbeRaysAround(counter, glm::normalize(glm::vec3(far) / far.w - eye));
}

struct Camera {
    glm::vec3 eye;
    glm::vec3 forward;
    glm::vec3 up;
    float fov;
    std::uint32_t width, height;

    glm::mat4 ViewProj() const {
        return MakeCameraProjection(fov, static_cast<float>(width), static_cast<float>(height)) *
               glm::lookAtLH(eye, eye + forward, up);
    }
};

class ScreenProbesTest : public AuroraGpuTest {
protected:
    void SetUp() override {
        AuroraGpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (!renderer->atmosphere->SkyViewPipeline()) {
            ASSERT_TRUE(renderer->CreateAtmosphereLUT());
        }
        if (!renderer->distanceFields->HasComposePipeline()) {
            ASSERT_TRUE(renderer->CreateAuroraGlobalSDF());
        }
        if (!renderer->surfaceCache->HasBakePipeline()) {
            ASSERT_TRUE(renderer->CreateAuroraSurfaceCache());
            ASSERT_TRUE(renderer->CreateSurfaceCacheBakePipeline());
        }
        RendererSettings& s = renderer->settings;
        s.auroraGlobal = true;
        s.auroraProbes = true;
        s.auroraProbeTemporal = true;
        s.auroraProbeAlpha = 0.1f;
        s.auroraSurfaceCache = true;
        s.auroraUpsample = true;
        s.auroraUpsampleSigma = 1.0f;
        // The worlds here are their entities alone.
        s.groundPlane = false;
    }
    void TearDown() override {
        if (renderer != nullptr) {
            renderer->device->WaitIdle();
            renderer->DestroyAuroraProbeUpsample();
            renderer->DestroyAuroraScreenProbes();
        }
        AuroraGpuTest::TearDown();
    }

    /// Probes made again at the camera's render size.
    void MakeProbes(const Camera& camera) {
        renderer->DestroyAuroraProbeUpsample();
        renderer->DestroyAuroraScreenProbes();
        renderer->renderWidth = camera.width;
        renderer->renderHeight = camera.height;
        ASSERT_TRUE(renderer->CreateAuroraScreenProbes());
        ASSERT_EQ(renderer->screenProbes->FrameCounter(), 0u);
    }

    /// One frame: the sky view, the global volume of `world`, the probes.
    void ProbeFrame(core::World& world, const Camera& camera) {
        renderer->currentViewProj = camera.ViewProj();
        renderer->lastCameraPosition = camera.eye;
        RunFrame(0, [&] {
            renderer->DispatchSkyView();
            renderer->DispatchAuroraGlobalSDF(world);
            renderer->DispatchAuroraScreenProbes();
        });
    }

    std::vector<glm::vec3> ReadProbes() {
        const ScreenProbes& sp = *renderer->screenProbes;
        const std::vector<float> texels =
            HalfsToFloats(ReadImage(sp.Probe().image, {sp.GridWidth(), sp.GridHeight(), 1}, 1, 8));
        std::vector<glm::vec3> probes;
        for (std::size_t i = 0; i + 3 < texels.size(); i += 4) {
            EXPECT_EQ(texels[i + 3], 1.0f);
            probes.emplace_back(texels[i], texels[i + 1], texels[i + 2]);
        }
        return probes;
    }

    void ReadSky() {
        sky = HalfsToFloats(ReadImage(renderer->atmosphere->SkyViewLut().image, {kSkyWidth, kSkyHeight, 1}, 1, 8));
    }

    /// The sky-view table at a direction, read with the probe pass's nearest
    /// sampler through the sky pass's own mapping (longitude from +x towards
    /// +z over [0, 2 pi), straight up or down at longitude 0).
    glm::vec3 SkySample(const glm::vec3& d) const {
        float longitude = (d.x == 0.0f && d.z == 0.0f) ? 0.0f : std::atan2(d.z, d.x);
        if (longitude < 0.0f) {
            longitude += 2.0f * kPi;
        }
        const float latitude = std::asin(std::clamp(d.y, -1.0f, 1.0f));
        const float u = longitude / (2.0f * kPi);
        const float v = latitude / kPi + 0.5f;
        const auto texel = [](float c, std::uint32_t size) {
            return static_cast<std::size_t>(
                std::clamp(std::floor(c * static_cast<float>(size)), 0.0f, static_cast<float>(size - 1)));
        };
        const std::size_t i = (texel(v, kSkyHeight) * kSkyWidth + texel(u, kSkyWidth)) * 4;
        return {sky[i], sky[i + 1], sky[i + 2]};
    }

    /// What every probe averages over an empty world at a frame counter.
    std::vector<glm::vec3> MissAverages(const Camera& camera, std::uint32_t counter) const {
        const ScreenProbes& sp = *renderer->screenProbes;
        const glm::mat4 inv = glm::inverse(camera.ViewProj());
        std::vector<glm::vec3> averages;
        for (std::uint32_t y = 0; y < sp.GridHeight(); ++y) {
            for (std::uint32_t x = 0; x < sp.GridWidth(); ++x) {
                glm::vec3 sum(0.0f);
                for (const glm::vec3& ray : ProbeRays(x, y, counter, inv, camera.eye, camera.width, camera.height)) {
                    sum += SkySample(ray);
                }
                averages.push_back(sum / static_cast<float>(kScreenProbeRays));
            }
        }
        return averages;
    }

    static void ExpectNear(const std::vector<glm::vec3>& got, const std::vector<glm::vec3>& want, const char* what,
                           float relative = 0.01f) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(got[i][c], want[i][c], relative * std::abs(want[i][c]) + 1e-4f)
                    << what << ": probe " << i << " channel " << c;
            }
        }
    }

    std::vector<float> sky;
};

// Over an empty world every ray misses, so each probe is the mean of the sky
// in its sixteen directions. The first dispatch after creation (and after the
// temporal reset) ignores the history; the next ones keep a running mean
// (the second weighs a half) until it falls to the alpha; with temporal
// blending off the probe is the latest mean.
TEST_F(ScreenProbesTest, EmptyWorldProbesAverageTheSkyAndBlendOverTime) {
    const Camera cameras[] = {
        {{0.0f, 1.5f, 0.0f}, glm::normalize(glm::vec3(0.3f, 0.2f, -1.0f)), {0.0f, 1.0f, 0.0f}, 60.0f, 64, 48},
        // Straight up: the tangent frame is built around the x axis instead.
        {{2.0f, 0.5f, -1.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 40.0f, 16, 16},
    };
    core::World empty;
    for (const Camera& camera : cameras) {
        SCOPED_TRACE(camera.width);
        MakeProbes(camera);
        ProbeFrame(empty, camera);
        ReadSky();
        const std::vector<glm::vec3> first = ReadProbes();
        ExpectNear(first, MissAverages(camera, 0), "first dispatch");

        ProbeFrame(empty, camera);
        const std::vector<glm::vec3> fresh = MissAverages(camera, 1);
        std::vector<glm::vec3> blended;
        for (std::size_t i = 0; i < first.size(); ++i) {
            blended.push_back(glm::mix(first[i], fresh[i], 0.5f));
        }
        const std::vector<glm::vec3> second = ReadProbes();
        ExpectNear(second, blended, "second dispatch, the mean of two");

        renderer->settings.auroraProbeTemporal = false;
        ProbeFrame(empty, camera);
        ExpectNear(ReadProbes(), MissAverages(camera, 2), "temporal off");
        EXPECT_EQ(renderer->screenProbes->FrameCounter(), 3u);

        // The history now differs from the counter-0 mean, which the next
        // dispatch must take unblended.
        renderer->settings.auroraProbeTemporal = true;
        renderer->ResetTemporalHistory();
        EXPECT_EQ(renderer->screenProbes->FrameCounter(), 0u);
        // The reset clears the image too: until the new view's first dispatch
        // nothing of the last one's probes reaches the scene.
        {
            const ScreenProbes& sp = *renderer->screenProbes;
            const std::vector<float> cleared =
                HalfsToFloats(ReadImage(sp.Probe().image, {sp.GridWidth(), sp.GridHeight(), 1}, 1, 8));
            EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0.0f), static_cast<std::ptrdiff_t>(cleared.size()))
                << "probe texels left after the temporal reset";
        }
        ProbeFrame(empty, camera);
        const std::vector<glm::vec3> restarted = ReadProbes();
        ExpectNear(restarted, MissAverages(camera, 0), "after the temporal reset");
        EXPECT_EQ(renderer->screenProbes->FrameCounter(), 1u);

        // With the pass off the image keeps what it has.
        renderer->settings.auroraProbes = false;
        ProbeFrame(empty, camera);
        EXPECT_EQ(ReadProbes(), restarted);
        EXPECT_EQ(renderer->screenProbes->FrameCounter(), 1u);
        renderer->settings.auroraProbes = true;
    }
}

// A wide wall (a cube stretched in x and y, not in z, so the distance in
// front of its face is exact) just in front of the camera: rays that reach
// its face well inside take the face's card with the surface cache on and
// the sky at the face normal with it off.
TEST_F(ScreenProbesTest, WallHitsReadTheCardOrTheSkyAtTheNormal) {
    core::World world;
    Transform wall;
    wall.scale = glm::vec3(20.0f, 20.0f, 1.0f);
    const EntityID e = world.CreateEntity();
    world.AddComponent(e, wall);
    world.AddComponent(e, core::MeshComponent{0, 0, true, false});
    const Camera camera{{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}, 20.0f, 64, 48};
    MakeProbes(camera);
    renderer->settings.auroraProbeTemporal = false;
    renderer->settings.surfaceCacheRefresh = true;
    renderer->currentViewProj = camera.ViewProj();
    RunFrame(0, [&] {
        renderer->DispatchSkyView();
        renderer->DispatchAuroraGlobalSDF(world);
        renderer->BakeSurfaceCache();
    });
    ReadSky();
    const std::vector<float> cards =
        HalfsToFloats(ReadImage(renderer->surfaceCache->Cache().image, {64, 64, 1}, 54, 8));
    // The +Z card of mesh 0 is one colour over the face's middle.
    const std::size_t centre = ((4u * 64u + 32u) * 64u + 32u) * 4u;
    const glm::vec3 card(cards[centre], cards[centre + 1], cards[centre + 2]);
    const glm::vec3 skyAtNormal = SkySample(glm::vec3(0.0f, 0.0f, 1.0f));
    ASSERT_GT(card.r + card.g + card.b, 0.05f);
    ASSERT_GT(glm::length(card - skyAtNormal), 0.05f * glm::length(card));

    // Probes whose rays all meet the face within 4 m of its middle.
    const ScreenProbes& sp = *renderer->screenProbes;
    const glm::mat4 inv = glm::inverse(camera.ViewProj());
    std::vector<std::size_t> checked;
    for (std::uint32_t y = 0; y < sp.GridHeight(); ++y) {
        for (std::uint32_t x = 0; x < sp.GridWidth(); ++x) {
            bool inside = true;
            for (std::uint32_t counter : {0u, 1u}) {
                for (const glm::vec3& d : ProbeRays(x, y, counter, inv, camera.eye, camera.width, camera.height)) {
                    const float t = d.z < -1e-3f ? (0.5f - camera.eye.z) / d.z : -1.0f;
                    const glm::vec3 hit = camera.eye + d * t;
                    inside = inside && t > 0.0f && std::abs(hit.x) < 4.0f && std::abs(hit.y) < 4.0f;
                }
            }
            if (inside) {
                checked.push_back(y * sp.GridWidth() + x);
            }
        }
    }
    ASSERT_GE(checked.size(), 4u);

    struct Case {
        bool surfaceCache;
        glm::vec3 expected;
    };
    for (const Case& c : {Case{true, card}, Case{false, skyAtNormal}}) {
        renderer->settings.auroraSurfaceCache = c.surfaceCache;
        ProbeFrame(world, camera);
        const std::vector<glm::vec3> probes = ReadProbes();
        for (const std::size_t i : checked) {
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(probes[i][ch], c.expected[ch], 0.01f * std::abs(c.expected[ch]) + 1e-3f)
                    << "surface cache " << c.surfaceCache << ", probe " << i << " channel " << ch;
            }
        }
    }
}

// Linear depth the upsample reads from a depth-buffer value.
float LinearDepth(float d) {
    return kProbeUpsampleNear * kProbeUpsampleFar / (kProbeUpsampleFar - d * (kProbeUpsampleFar - kProbeUpsampleNear));
}
// The depth-buffer value of a linear depth.
float DepthOf(float linear) {
    return (kProbeUpsampleFar - kProbeUpsampleNear * kProbeUpsampleFar / linear) /
           (kProbeUpsampleFar - kProbeUpsampleNear);
}

class ProbeUpsampleTest : public ScreenProbesTest {
protected:
    static constexpr std::uint32_t kWidth = 64;
    static constexpr std::uint32_t kHeight = 48;
    static constexpr std::uint32_t kGridW = 4;
    static constexpr std::uint32_t kGridH = 3;

    void TearDown() override {
        if (renderer != nullptr) {
            renderer->device->WaitIdle();
            renderer->DestroyAuroraProbeUpsample();
            DestroyOwnedImage(renderer->device->GetDevice(), depth);
            renderer->vk->depth = OwnedImage{};
        }
        ScreenProbesTest::TearDown();
    }

    /// Copies `bytes` into `image` (one layer, `aspect`) and leaves it in `finalLayout`.
    void Upload(VkImage image, VkImageAspectFlags aspect, const void* bytes, std::size_t size, std::uint32_t width,
                std::uint32_t height, VkImageLayout from, VkImageLayout finalLayout) {
        auto staging = renderer->device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly, size, bytes);
        ASSERT_NE(staging, nullptr);
        rhi::vulkan::OneTimeSubmit oneShot(*renderer->device);
        const VkCommandBuffer cmd = oneShot.Get();
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.oldLayout = from;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange = {aspect, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &barrier);
        VkBufferImageCopy region{};
        region.imageSubresource = {aspect, 0, 0, 1};
        region.imageExtent = {width, height, 1};
        vkCmdCopyBufferToImage(cmd, staging->GetHandle(), image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = finalLayout;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &barrier);
        oneShot.SubmitAndWait();
    }

    /// A depth buffer of `values` (render size) standing in for the camera's,
    /// and the upsample made over it and a probe image of `colours`.
    void MakeInputs(const std::vector<float>& values, const std::vector<glm::vec3>& colours) {
        const Camera camera{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 60.0f, kWidth, kHeight};
        MakeProbes(camera);
        renderer->DestroyAuroraProbeUpsample();
        DestroyOwnedImage(renderer->device->GetDevice(), depth);
        OwnedImageDesc desc;
        desc.format = VK_FORMAT_D32_SFLOAT;
        desc.extent = {kWidth, kHeight, 1};
        desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                     VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        desc.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
        depth = CreateOwnedImage(*renderer->device, desc);
        ASSERT_NE(depth.view, VK_NULL_HANDLE);
        Upload(depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, values.data(), values.size() * 4, kWidth, kHeight,
               VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
        std::vector<std::uint16_t> halfs;
        for (const glm::vec3& c : colours) {
            for (const float v : {c.r, c.g, c.b, 1.0f}) {
                halfs.push_back(glm::packHalf1x16(v));
            }
        }
        Upload(renderer->screenProbes->Probe().image, VK_IMAGE_ASPECT_COLOR_BIT, halfs.data(), halfs.size() * 2, kGridW,
               kGridH, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        renderer->vk->depth = depth;
        ASSERT_TRUE(renderer->CreateAuroraProbeUpsample());
    }

    std::vector<glm::vec3> RunUpsample() {
        // The frame before leaves its depth for this one's upsample.
        RunFrame(0, [&] {
            renderer->screenProbes->RecordDepthHistory(CurrentFramePass(*renderer), DepthFrameTarget(*renderer));
        });
        RunFrame(1, [&] { renderer->DispatchAuroraProbeUpsample(); });
        const std::vector<float> texels =
            HalfsToFloats(ReadImage(renderer->screenProbes->Upsample().image, {kWidth, kHeight, 1}, 1, 8));
        std::vector<glm::vec3> out;
        for (std::size_t i = 0; i + 3 < texels.size(); i += 4) {
            out.emplace_back(texels[i], texels[i + 1], texels[i + 2]);
        }
        return out;
    }

    /// The bilateral upsample of every pixel, evaluated on the CPU.
    static std::vector<glm::vec3> Expected(const std::vector<float>& values, const std::vector<glm::vec3>& colours,
                                           float sigma) {
        std::vector<glm::vec3> out;
        const auto depthAt = [&](glm::vec2 uv) {
            const auto px = static_cast<std::uint32_t>(std::min(uv.x * kWidth, kWidth - 1.0f));
            const auto py = static_cast<std::uint32_t>(std::min(uv.y * kHeight, kHeight - 1.0f));
            return LinearDepth(values[py * kWidth + px]);
        };
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const float pixelDepth = LinearDepth(values[y * kWidth + x]);
                const glm::vec2 q = (glm::vec2(x, y) + 0.5f) / 16.0f - 0.5f;
                const glm::vec2 base = glm::floor(q);
                const glm::vec2 f = q - base;
                const glm::ivec2 offsets[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
                const float bilinear[4] = {(1 - f.x) * (1 - f.y), f.x * (1 - f.y), (1 - f.x) * f.y, f.x * f.y};
                glm::vec3 sum(0.0f);
                float weights = 0.0f;
                float closest = 1e30f;
                glm::vec3 closestColour(0.0f);
                for (int i = 0; i < 4; ++i) {
                    const glm::ivec2 p =
                        glm::clamp(glm::ivec2(base) + offsets[i], glm::ivec2(0), glm::ivec2(kGridW - 1, kGridH - 1));
                    const glm::vec2 uv =
                        glm::clamp((glm::vec2(p) + 0.5f) * 16.0f / glm::vec2(kWidth, kHeight), 0.0f, 1.0f);
                    const float e = std::abs(pixelDepth - depthAt(uv));
                    const float w = bilinear[i] * std::exp(-(e * e) / (sigma * sigma));
                    const glm::vec3 colour = colours[p.y * kGridW + p.x];
                    sum += colour * w;
                    weights += w;
                    if (e < closest) {
                        closest = e;
                        closestColour = colour;
                    }
                }
                out.push_back(weights > 0.000001f ? sum / weights : closestColour);
            }
        }
        return out;
    }

    static std::vector<glm::vec3> Colours() {
        std::vector<glm::vec3> colours;
        for (std::uint32_t y = 0; y < kGridH; ++y) {
            for (std::uint32_t x = 0; x < kGridW; ++x) {
                colours.emplace_back(0.25f * (x + 1), 0.5f * (y + 1), 0.125f * (x * 3 + y * 5 % 4) + 0.0625f);
            }
        }
        return colours;
    }

    OwnedImage depth;
};

// Flat depth: every depth weight is 1 and the result is the bilinear mix of
// the four probes around the pixel (clamped at the grid's edge).
TEST_F(ProbeUpsampleTest, FlatDepthGivesTheBilinearMix) {
    const std::vector<float> flat(kWidth * kHeight, 0.5f);
    const std::vector<glm::vec3> colours = Colours();
    MakeInputs(flat, colours);
    const std::vector<glm::vec3> got = RunUpsample();
    const std::vector<glm::vec3> want = Expected(flat, colours, 1.0f);
    ExpectNear(got, want, "flat depth");
}

// Each tile at its own depth, metres apart, and a sharp sigma: a pixel takes
// the probes at its own depth only, and one pixel whose depth matches none of
// its four probes takes the colour of the probe closest in depth.
TEST_F(ProbeUpsampleTest, DepthEdgesKeepProbesApart) {
    std::vector<float> values(kWidth * kHeight);
    const auto tileDepth = [](std::uint32_t tx, std::uint32_t ty) { return 2.0f + 3.0f * tx + 1.25f * ty * ty; };
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            values[y * kWidth + x] = DepthOf(tileDepth(x / 16, y / 16));
        }
    }
    // Pixel (30, 30) lies between probes (1,1), (2,1), (1,2), (2,2) at 6.25,
    // 9.25, 10 and 13 m; at 9 m the closest is (2,1).
    values[30 * kWidth + 30] = DepthOf(9.0f);
    const std::vector<glm::vec3> colours = Colours();
    renderer->settings.auroraUpsampleSigma = 0.001f;
    MakeInputs(values, colours);
    const std::vector<glm::vec3> got = RunUpsample();
    const std::vector<glm::vec3> want = Expected(values, colours, 0.001f);
    ExpectNear(got, want, "depth edges");
    EXPECT_LT(glm::length(want[30 * kWidth + 30] - colours[1 * kGridW + 2]), 1e-6f);
    EXPECT_LT(glm::length(want[29 * kWidth + 30] - colours[1 * kGridW + 1]), 1e-6f);
}

// A camera looking down on the default ground: the depth the last frame left
// puts every probe on the ground, and its rays go up round the ground's
// normal from there, so over an empty world each probe is the mean of the
// sky above; from the camera round its view ray they would all hit the
// ground instead.
TEST_F(ProbeUpsampleTest, ProbesStandOnTheSurfaceTheLastFrameShows) {
    const Camera camera{
        {0.0f, 6.0f, -4.0f}, glm::normalize(glm::vec3(0.0f, -1.0f, 0.8f)), {0.0f, 1.0f, 0.0f}, 60.0f, kWidth, kHeight};
    const glm::mat4 viewProj = camera.ViewProj();
    const glm::mat4 inv = glm::inverse(viewProj);
    std::vector<float> values(kWidth * kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const glm::vec2 clip = (glm::vec2(x, y) + 0.5f) / glm::vec2(kWidth, kHeight) * 2.0f - 1.0f;
            const glm::vec4 far = inv * glm::vec4(clip, 1.0f, 1.0f);
            const glm::vec3 dir = glm::normalize(glm::vec3(far) / far.w - camera.eye);
            ASSERT_LT(dir.y, 0.0f);
            const glm::vec4 hit = viewProj * glm::vec4(camera.eye - dir * (camera.eye.y / dir.y), 1.0f);
            values[y * kWidth + x] = hit.z / hit.w;
        }
    }
    MakeInputs(values, Colours());
    renderer->settings.groundPlane = true;
    RunFrame(0, [&] {
        renderer->screenProbes->RecordDepthHistory(CurrentFramePass(*renderer), DepthFrameTarget(*renderer));
    });
    core::World empty;
    ProbeFrame(empty, camera);
    ReadSky();
    const std::vector<glm::vec3> probes = ReadProbes();
    ASSERT_EQ(probes.size(), std::size_t{kGridW} * kGridH);
    std::vector<glm::vec3> above;
    for (std::uint32_t y = 0; y < kGridH; ++y) {
        for (std::uint32_t x = 0; x < kGridW; ++x) {
            glm::vec3 sum(0.0f);
            for (const glm::vec3& ray : ProbeRaysAround(0, {0.0f, 1.0f, 0.0f})) {
                sum += SkySample(ray);
            }
            above.push_back(sum / static_cast<float>(kScreenProbeRays));
        }
    }
    // The normal comes from depths, a little off the exact up: a ray may
    // read the sky table's next texel.
    ExpectNear(probes, above, "sky above the ground", 0.04f);
}

// Made again at a new size, the probes start from zero with the counter at
// 0, and both images hold zero before their first dispatch.
TEST_F(ScreenProbesTest, CreationClearsAndReportsItsSizes) {
    struct Case {
        std::uint32_t width, height;
        const char* probes;
        const char* upsample;
    };
    const Case cases[] = {
        {1280, 720, "Aurora screen probes ready (80x45 RGBA16F, 28 KB, tile 16 px)",
         "Aurora probe upsample ready (1280x720 RGBA16F, 7200 KB)"},
        {320, 180, "Aurora screen probes ready (20x12 RGBA16F, 1 KB, tile 16 px)",
         "Aurora probe upsample ready (320x180 RGBA16F, 450 KB)"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const Camera camera{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 60.0f, c.width, c.height};
        MakeProbes(camera);
        ASSERT_TRUE(renderer->CreateAuroraProbeUpsample());
        EXPECT_TRUE(log.Has(c.probes)) << c.probes;
        EXPECT_TRUE(log.Has(c.upsample)) << c.upsample;
        const ScreenProbes& sp = *renderer->screenProbes;
        for (const auto& [image, extent] : {std::pair{sp.Probe().image, VkExtent3D{sp.GridWidth(), sp.GridHeight(), 1}},
                                            std::pair{sp.Upsample().image, VkExtent3D{c.width, c.height, 1}}}) {
            const std::vector<std::uint8_t> bytes = ReadImage(image, extent, 1, 8);
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), std::uint8_t{0}), static_cast<long>(bytes.size()));
        }
        EXPECT_EQ(renderer->vk->environmentImages.screenProbe.view, sp.Probe().view);
        EXPECT_EQ(renderer->vk->environmentImages.probeUpsample.view, sp.Upsample().view);
    }
    // Missing prerequisites and a zero side.
    LogCapture log;
    renderer->DestroyAuroraProbeUpsample();
    renderer->DestroyAuroraScreenProbes();
    renderer->renderWidth = 0;
    EXPECT_FALSE(renderer->CreateAuroraScreenProbes());
    EXPECT_FALSE(renderer->CreateAuroraProbeUpsample());
    EXPECT_TRUE(log.Has("CreateAuroraProbeUpsample: probe image missing — bailing"));
    EXPECT_EQ(log.Lines().size(), 1u);
    // Distance fields never created stand in for the made ones: no global volume.
    std::unique_ptr<DistanceFields> made = std::exchange(renderer->distanceFields, std::make_unique<DistanceFields>());
    renderer->renderWidth = 64;
    EXPECT_FALSE(renderer->CreateAuroraScreenProbes());
    renderer->distanceFields = std::move(made);
    EXPECT_TRUE(log.Has("CreateAuroraScreenProbes: sky-view LUT or global SDF missing — bailing"));
}

}  // namespace
}  // namespace kavo::test
