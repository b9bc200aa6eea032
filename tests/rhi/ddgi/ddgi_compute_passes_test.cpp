// The probe volume's three compute passes on their own, on lavapipe with the
// validation layer: synthetic ray data goes in, the atlases, offsets and the
// sampled GI come back and are compared with the rules computed on the CPU.
// No ray tracing is needed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/packing.hpp>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/ddgi/ddgi_probe_grid.h"
#include "engine/rhi/private/ddgi/ddgi_volume.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/embedded_shaders.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;
using Texels = std::vector<glm::vec4>;

// Runs the blend, relocation and sampling passes one at a time and checks their output texel by
// texel. A test uploads half-float texels into the volume's images, records one pass between two
// barriers, waits for the GPU and reads the result back; the Reference functions work out the
// expected texels from the same inputs. The base fixture builds the volume and its descriptor sets
// before a test starts. The derived fixture adds a small depth and normal buffer plus two output
// images, which must exist before a sampling pass is recorded.
constexpr std::uint32_t kRays = DDGIGrid::kRaysPerProbe;
constexpr std::uint32_t kProbes = DDGIGrid::kProbeCount;

// Rounds a float to the nearest half and back, so that the CPU side starts from the value an
// RGBA16F texel really holds. For example 0.1 becomes about 0.099976.
float Half(float v) {
    return glm::unpackHalf1x16(glm::packHalf1x16(v));
}
glm::vec4 Half(const glm::vec4& v) {
    return {Half(v.x), Half(v.y), Half(v.z), Half(v.w)};
}

// A small deterministic generator for synthetic ray data.
struct Lcg {
    std::uint32_t state = 12345u;
    float Next() {
        // The unsigned product wraps modulo 2^32, which is well defined and part of the generator.
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly. Divided by 2^24 the
        // result lies in [0, 1), so 1 itself does not come up.
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

// Turns the r-th direction of the Fibonacci set by the frame's rotation. The index must mean the
// same ray here as in the uploaded data, because texel r of a probe's row is weighted by this
// direction.
glm::vec3 RayDir(const glm::mat4& rotation, std::uint32_t r) {
    return glm::normalize(glm::mat3(rotation) * DDGISphericalFibonacci(r, kRays));
}

// The blend's new estimate for one interior texel (local 1..interior).
// Returns false when no ray faces it.
bool ReferenceEstimate(const Texels& rays, const glm::mat4& rotation, std::uint32_t probe, glm::ivec2 local,
                       int mode, float maxDist, glm::vec3& estimate) {
    // Mode 1 is the depth atlas with 16 x 16 interior texels; the two colour atlases, modes 0 and
    // 4, have 8 x 8.
    const float interior = mode == 1 ? 16.0f : 8.0f;
    // Subtracting 1 skips the border and adding 0.5 aims at the texel centre. With 8 interior
    // texels, local 1 maps to 0.0625 and local 8 to 0.9375.
    const glm::vec3 dir = DDGIOctDecode((glm::vec2(local - 1) + 0.5f) / interior);
    // A higher power narrows the lobe around the texel's direction: plain cosine for irradiance, 8
    // for glossy radiance, 50 for depth.
    const float power = mode == 0 ? 1.0f : (mode == 4 ? 8.0f : 50.0f);
    glm::vec3 sum(0.0f);
    float weights = 0.0f;
    for (std::uint32_t r = 0; r < kRays; ++r) {
        // The ray image has one row per probe and one column per ray, hence this index.
        const glm::vec4 ray = rays[probe * kRays + r];
        // The cosine is cut at 0 before the power is taken, so a ray pointing away weighs nothing
        // and std::pow does not see a negative base.
        const float w = std::pow(std::max(0.0f, glm::dot(dir, RayDir(rotation, r))), power);
        // This also drops rays whose power underflows: a cosine of 0.1 to the 50th is too small
        // for a float and becomes 0.
        if (w <= 0.0f) {
            continue;
        }
        if (mode == 1) {
            // The alpha channel carries the hit distance: 0 is a miss and counts as maxDist, a
            // negative value is a back face and counts by its size. With maxDist 40, the values 0,
            // -12.5 and 55 become 40, 12.5 and 40.
            const float d = ray.a == 0.0f ? maxDist : std::min(std::fabs(ray.a), maxDist);
            // Stores the distance and its square, the two moments from which the sampling rule
            // later derives a variance.
            sum += w * glm::vec3(d, d * d, 0.0f);
        } else {
            // Misses are not left out here: the radiance they carry is averaged in like that of
            // any hit.
            sum += w * glm::vec3(ray);
        }
        weights += w;
    }
    // No ray faces this texel, so there is nothing to divide by. For the colour modes the caller
    // must then expect the old texel; the depth mode falls back to the moments of a full miss
    // instead.
    if (weights <= 0.0f) {
        if (mode != 1) {
            return false;
        }
        estimate = glm::vec3(maxDist, maxDist * maxDist, 0.0f);
        return true;
    }
    estimate = sum / weights;
    return true;
}

// The interior texel a border texel copies (corners: the opposite interior
// corner; edges: mirrored along the edge).
glm::ivec2 ReferenceBorderSource(glm::ivec2 local, int interior) {
    // Index of the far border texel: 9 for an interior of 8, since the border adds one texel at
    // each side.
    const int last = interior + 1;
    const bool edgeX = local.x == 0 || local.x == last;
    const bool edgeY = local.y == 0 || local.y == last;
    // Corners satisfy both edge tests, so they have to be handled before the single edges.
    if (edgeX && edgeY) {
        return {local.x == 0 ? interior : 1, local.y == 0 ? interior : 1};
    }
    if (edgeY) {
        // The row is the nearest interior row and the column is mirrored. For an interior of 8 the
        // bottom texel (3, 9) reads from (9 - 3, 8) = (6, 8).
        return {last - local.x, local.y == 0 ? 1 : interior};
    }
    // Left and right edges mirror the row instead: (0, 2) reads from (1, 9 - 2) = (1, 7). An
    // interior texel would also end up here and get a meaningless answer, so callers must pass
    // border texels.
    return {local.x == 0 ? 1 : interior, last - local.y};
}

// Places the y layers of the grid side by side, 8 tiles each, with z running down the atlas. A
// probe at (1, 2, 3) with 10-texel tiles sits in column 1 + 8 * 2 = 17, so its corner is (170,
// 30).
glm::ivec2 TileCorner(std::uint32_t probe, int tile) {
    const glm::uvec3 c = DDGIProbeCoords(probe);
    return {static_cast<int>(c.x + 8 * c.y) * tile, static_cast<int>(c.z) * tile};
}

// Owns one volume per test, on the renderer of the base fixture. The four loose images are
// declared here so that one TearDown can release them, though the tests of this class leave them
// empty; the derived sampling fixture fills them.
class DDGIComputePassesTest : public RendererGpuTest {
protected:
    void SetUp() override {
        RendererGpuTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the code below would go on and use a renderer that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        vulkan::VulkanDevice& device = *renderer->device;
        ASSERT_TRUE(volume.CreateImages(device));
        // The tests upload into the volume's images and read them back in GENERAL layout, so
        // creation and this clear come before everything else.
        volume.ClearImages(device, true);
        DDGIComputeShaders shaders;
        shaders.blend = vulkan::FindEmbeddedShader("ddgi_blend.comp");
        shaders.relocation = vulkan::FindEmbeddedShader("ddgi_relocate.comp");
        shaders.sampling = vulkan::FindEmbeddedShader("ddgi_sample.comp");
        ASSERT_TRUE(volume.CreateComputePasses(device, shaders));
        // The sets come from the renderer's effect pools, as at start-up.
        ASSERT_TRUE(volume.AllocateComputeSets(MakeFramePassSetup(*renderer)));
        // Comes last because writing the sets needs both the images they point at and the sets
        // allocated just above.
        volume.WriteVolumeSets(device.GetDevice());
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no renderer to clean up
        // after.
        if (renderer != nullptr) {
            // Vulkan forbids destroying an image that a pending command buffer still uses, so the
            // device is drained first. The base TearDown comes last because the calls in between
            // need the device.
            renderer->device->WaitIdle();
            DestroyOwnedImage(renderer->device->GetDevice(), depthImage);
            DestroyOwnedImage(renderer->device->GetDevice(), normalImage);
            DestroyOwnedImage(renderer->device->GetDevice(), giImage);
            DestroyOwnedImage(renderer->device->GetDevice(), glossyImage);
            volume.Destroy(renderer->device->GetDevice());
        }
        RendererGpuTest::TearDown();
    }

    // Writes an RGBA16F image kept in `kept` (GENERAL unless said) from
    // floats (rounded to halves).
    void Upload(const OwnedImage& image, std::uint32_t w, std::uint32_t h, const Texels& texels,
                VkImageLayout kept = VK_IMAGE_LAYOUT_GENERAL) {
        // Packs four halves per texel, row by row. The texel count must match w * h, since the
        // copy below reads that many.
        std::vector<std::uint16_t> halves;
        halves.reserve(texels.size() * 4);
        for (const glm::vec4& t : texels) {
            for (int c = 0; c < 4; ++c) {
                halves.push_back(glm::packHalf1x16(t[c]));
            }
        }
        // The size is in bytes, two per half: an 8 x 8 image has 64 texels and takes 64 * 4 * 2 =
        // 512. The buffer is declared before the one-time submit and so outlives the copy.
        auto buffer = renderer->device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly,
                                                     halves.size() * 2, halves.data());
        ASSERT_NE(buffer, nullptr);
        vulkan::OneTimeSubmit oneShot(*renderer->device);
        const ImageLayoutTransition transition(image.image, oneShot.Get());
        // `kept` must name the layout the image is really in, as it is the old layout of this
        // transition. The barrier also holds the copy back until earlier compute work on the image
        // is done.
        transition.Record(kept, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        // Zeroed row length and image height tell Vulkan that the buffer is tightly packed to the
        // image extent, which is how the halves were laid out.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {w, h, 1};
        vkCmdCopyBufferToImage(oneShot.Get(), buffer->GetHandle(), image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               1, &region);
        // Puts the image back into its former layout and makes the copied texels visible to the
        // next compute pass, so the caller need not track any change.
        transition.Record(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, kept, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        oneShot.SubmitAndWait();
    }

    // Returns the texels row by row, so (x, y) is at y * w + x. The image must be in GENERAL with
    // compute as its last writer, as the arguments say; it can therefore not be used on the depth
    // or normal image.
    Texels Read(const OwnedImage& image, std::uint32_t w, std::uint32_t h) {
        return ReadHalfTexels(*renderer->device, image.image, w, h, VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_WRITE_BIT,
                              VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                              VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    }

    template <typename Record>
    void Run(Record record) {
        // The callback records into a command buffer that is submitted and waited for before Run
        // returns. A Read straight after it sees the finished pass.
        vulkan::OneTimeSubmit oneShot(*renderer->device);
        // Makes earlier uploads and the writes of earlier passes visible to the shader that is
        // about to run.
        RecordDDGIComputeBarrier(oneShot.Get(), VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        record(oneShot.Get());
        // The mirror of the first barrier: what the pass wrote becomes visible to a following copy
        // or pass.
        RecordDDGIComputeBarrier(oneShot.Get(), VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                 VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        oneShot.SubmitAndWait();
    }

    // Runs one blend over the whole volume with the ray data uploaded last. The tests here pass
    // glossy = true, so that the radiance atlas is updated along with irradiance and depth.
    void Blend(float weight, float maxDist, const glm::mat4& rotation, bool glossy) {
        DDGIBlendPush push;
        push.blendWeight = weight;
        push.maxDist = maxDist;
        push.rayRotation = rotation;
        Run([&](VkCommandBuffer cmd) { volume.RecordBlend(cmd, push, glossy); });
    }

    // Runs one relocation pass. It works from the offsets already stored, so repeated calls with
    // the same rays move a probe step by step.
    void Relocate(const glm::mat4& rotation, const glm::vec3& spacing) {
        DDGIRelocationPush push;
        push.rayRotation = rotation;
        push.gridSpacing = glm::vec4(spacing, 0.0f);
        Run([&](VkCommandBuffer cmd) { volume.RecordRelocation(cmd, push); });
    }

    // Fills all probes with a mix of rays: about a quarter misses, 15 percent back faces and the
    // rest front faces, at distances from 0.2 to just under 30.2.
    static Texels RandomRays(std::uint32_t seed) {
        Lcg lcg{seed};
        Texels rays(static_cast<std::size_t>(kRays) * kProbes);
        for (glm::vec4& ray : rays) {
            const float kind = lcg.Next();
            const float d = 0.2f + 30.0f * lcg.Next();
            // Rounding here, before the upload, gives ReferenceEstimate the very numbers the
            // shader reads. The sign and the zero of alpha survive the rounding.
            ray = Half(glm::vec4(lcg.Next() * 2.0f, lcg.Next(), lcg.Next() * 0.5f,
                                 kind < 0.25f ? 0.0f : (kind < 0.4f ? -d : d)));
        }
        return rays;
    }

    DDGIVolume volume;
    OwnedImage depthImage;
    OwnedImage normalImage;
    OwnedImage giImage;
    OwnedImage glossyImage;
};

// Weight 0 leaves every texel of the three atlases exactly as it was; weight
// 1 replaces the interiors by this frame's estimate (cosine-weighted
// radiance, the depth moments with misses at maxDist, the sharper glossy lobe).
TEST_F(DDGIComputePassesTest, BlendWeightZeroKeepsAndOneReplacesTheAtlases) {
    const glm::mat4 rotation = DDGIRayRotation(5);
    const Texels rays = RandomRays(7u);
    Upload(volume.RayData(), kRays, kProbes, rays);
    // These numbers are exact in half floats, so the comparison after a weight of 0 can be exact
    // too. An alpha of 0.5 differs from the 1 that a full blend writes, so a stray write would
    // show. The atlas is uniform, so copying borders changes nothing.
    const Texels before(DDGIGrid::kIrradianceWidth * DDGIGrid::kIrradianceHeight, glm::vec4(0.25f, 0.5f, 0.75f, 0.5f));
    const Texels depthBefore(DDGIGrid::kDepthWidth * DDGIGrid::kDepthHeight, glm::vec4(3.0f, 9.5f, 0.0f, 0.0f));
    Upload(volume.Irradiance(), DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight, before);
    Upload(volume.Radiance(), DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight, before);
    Upload(volume.Depth(), DDGIGrid::kDepthWidth, DDGIGrid::kDepthHeight, depthBefore);

    for (const float weight : {0.0f, -1.0f}) {  // -1 clamps to 0
        Blend(weight, 40.0f, rotation, true);
        EXPECT_EQ(Read(volume.Irradiance(), DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight), before) << weight;
        EXPECT_EQ(Read(volume.Radiance(), DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight), before) << weight;
        EXPECT_EQ(Read(volume.Depth(), DDGIGrid::kDepthWidth, DDGIGrid::kDepthHeight), depthBefore) << weight;
    }

    // Starts from atlases that still hold the uploaded values, because the two blends before it
    // changed nothing.
    Blend(1.0f, 40.0f, rotation, true);
    struct Atlas {
        const OwnedImage* image;
        int mode;
        int interior;
        std::uint32_t width;
        std::uint32_t height;
    };
    const Atlas atlases[] = {
        {&volume.Irradiance(), 0, 8, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight},
        {&volume.Depth(), 1, 16, DDGIGrid::kDepthWidth, DDGIGrid::kDepthHeight},
        {&volume.Radiance(), 4, 8, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight},
    };
    for (const Atlas& atlas : atlases) {
        const Texels texels = Read(*atlas.image, atlas.width, atlas.height);
        int mismatches = 0;
        // A step of 5 keeps the CPU work down, as each texel goes through all rays, and still
        // reaches tiles across the atlas.
        for (std::uint32_t probe = 0; probe < kProbes; probe += 5) {
            // A tile is the interior plus one border texel on each side, 10 or 18 wide. The loops
            // below start at 1 to stay off the border.
            const glm::ivec2 corner = TileCorner(probe, atlas.interior + 2);
            for (int y = 1; y <= atlas.interior; ++y) {
                for (int x = 1; x <= atlas.interior; ++x) {
                    glm::vec3 expected;
                    const glm::ivec2 t = corner + glm::ivec2(x, y);
                    const glm::vec4 got = texels[static_cast<std::size_t>(t.y) * atlas.width + t.x];
                    // A false result means that no ray faced the texel. Even a weight of 1 then
                    // leaves the old colour standing; the depth mode does not get here, as it has
                    // its own fallback.
                    if (!ReferenceEstimate(rays, rotation, probe, {x, y}, atlas.mode, 40.0f, expected)) {
                        expected = glm::vec3(before[0]);
                    }
                    for (int c = 0; c < 3; ++c) {
                        // The relative part allows for half-float steps and shader rounding on
                        // large values, the fixed part for values near 0. A squared distance of
                        // 1600 may differ by about 6.4, a colour of 0.5 by 0.004.
                        const float tolerance = 4e-3f * std::fabs(expected[c]) + 2e-3f;
                        // The counter goes up for each bad channel, but only the first four per
                        // atlas are printed, so one broken shader does not flood the log.
                        if (std::fabs(got[c] - expected[c]) > tolerance && ++mismatches < 5) {
                            ADD_FAILURE() << "mode " << atlas.mode << " probe " << probe << " texel (" << x << ", "
                                          << y << ") channel " << c << ": " << got[c] << " vs " << expected[c];
                        }
                    }
                    EXPECT_EQ(got.a, 1.0f);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "mode " << atlas.mode;
    }
}

// Rays that all bring back one radiance give exactly that irradiance (and
// radiance); rays that all miss give the depth moments (maxDist, maxDist^2).
TEST_F(DDGIComputePassesTest, UniformRaysAndAllMisses) {
    const glm::vec4 light(0.25f, 0.625f, 1.5f, 0.0f);  // a = 0: every ray a miss
    // With the same colour on all rays the weighted mean is that colour whatever the weights are,
    // so no reference function is needed. It also shows that misses contribute their radiance.
    Upload(volume.RayData(), kRays, kProbes, Texels(static_cast<std::size_t>(kRays) * kProbes, light));
    Blend(1.0f, 50.0f, DDGIRayRotation(3), true);
    for (const OwnedImage* image : {&volume.Irradiance(), &volume.Radiance()}) {
        for (const glm::vec4& t : Read(*image, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight)) {
            ASSERT_NEAR(t.r, 0.25f, 1e-3f);
            ASSERT_NEAR(t.g, 0.625f, 1e-3f);
            ASSERT_NEAR(t.b, 1.5f, 2e-3f);
            ASSERT_EQ(t.a, 1.0f);
        }
    }
    for (const glm::vec4& t : Read(volume.Depth(), DDGIGrid::kDepthWidth, DDGIGrid::kDepthHeight)) {
        // Half-float steps at 50 and 2500 are 1/32 and 2.
        ASSERT_NEAR(t.r, 50.0f, 0.04f);
        ASSERT_NEAR(t.g, 2500.0f, 2.5f);
    }
}

// Every border texel holds the interior texel the rule names: corners the
// diagonally opposite interior corner, edges the mirrored neighbour row or
// column, in all three atlases.
TEST_F(DDGIComputePassesTest, BordersCopyTheOppositeCornerAndTheMirroredEdge) {
    // Random rays make neighbouring texels differ. On uniform tiles a copy from the wrong texel
    // could not be told from the right one.
    Upload(volume.RayData(), kRays, kProbes, RandomRays(99u));
    Blend(1.0f, 30.0f, DDGIRayRotation(11), true);
    struct Atlas {
        const OwnedImage* image;
        int interior;
        std::uint32_t width;
        std::uint32_t height;
    };
    const Atlas atlases[] = {
        {&volume.Irradiance(), 8, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight},
        {&volume.Depth(), 16, DDGIGrid::kDepthWidth, DDGIGrid::kDepthHeight},
        {&volume.Radiance(), 8, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight},
    };
    // The rule on one 8 x 8 tile, by hand.
    EXPECT_EQ(ReferenceBorderSource({0, 0}, 8), glm::ivec2(8, 8));
    EXPECT_EQ(ReferenceBorderSource({9, 0}, 8), glm::ivec2(1, 8));
    EXPECT_EQ(ReferenceBorderSource({3, 0}, 8), glm::ivec2(6, 1));
    EXPECT_EQ(ReferenceBorderSource({9, 2}, 8), glm::ivec2(8, 7));
    for (const Atlas& atlas : atlases) {
        const Texels texels = Read(*atlas.image, atlas.width, atlas.height);
        const int tile = atlas.interior + 2;
        for (std::uint32_t probe = 0; probe < kProbes; ++probe) {
            const glm::ivec2 corner = TileCorner(probe, tile);
            for (int y = 0; y < tile; ++y) {
                for (int x = 0; x < tile; ++x) {
                    // Skips the interior, leaving 36 border texels of a 10 x 10 tile and 68 of an
                    // 18 x 18 one.
                    if (x != 0 && y != 0 && x != tile - 1 && y != tile - 1) {
                        continue;
                    }
                    const glm::ivec2 src = corner + ReferenceBorderSource({x, y}, atlas.interior);
                    const glm::ivec2 dst = corner + glm::ivec2(x, y);
                    // A border is a plain copy, so the four channels must match exactly. ASSERT
                    // ends the test at the first wrong texel, since a wrong rule would fail on
                    // many of them.
                    ASSERT_EQ(texels[static_cast<std::size_t>(dst.y) * atlas.width + dst.x],
                              texels[static_cast<std::size_t>(src.y) * atlas.width + src.x])
                        << "interior " << atlas.interior << " probe " << probe << " border (" << x << ", " << y << ")";
                }
            }
        }
    }
}

// Relocation: 20 of 64 rays on back faces push the probe away from them
// (half of 0.45 x the smallest spacing per pass), 19 do not; repeated pushes
// stop at 0.45 x the smallest spacing; a front face nearer than the margin
// (0.3 x the smallest spacing) pushes the probe back by half the shortfall.
TEST_F(DDGIComputePassesTest, RelocationPushesProbesOutOfWallsWithinTheirCell) {
    const glm::mat4 rotation = DDGIRayRotation(4);
    // The three spacings differ so that a limit taken from the wrong axis fails. The smallest is y
    // = 1, which gives the factors below.
    const glm::vec3 spacing(2.0f, 1.0f, 3.0f);
    const float maxOffset = 0.45f * 1.0f;
    const float margin = 0.3f * 1.0f;
    Texels rays(static_cast<std::size_t>(kRays) * kProbes, glm::vec4(0.0f));  // all misses
    // Probe 10: 20 back faces on rays 0..19; probe 11: 19 on rays 0..18;
    // probe 12: one front face at 0.1 m on ray 30, the rest far away.
    glm::vec3 backSum(0.0f);
    for (std::uint32_t r = 0; r < 20; ++r) {
        // The negative distance marks a back face. 20 of 64 rays are about 31.3 percent and 19 are
        // about 29.7 percent, so probes 10 and 11 sit on the two sides of the threshold.
        rays[10 * kRays + r].a = -0.5f;
        backSum += RayDir(rotation, r);
        if (r < 19) {
            rays[11 * kRays + r].a = -0.5f;
        }
    }
    for (std::uint32_t r = 0; r < kRays; ++r) {
        // At 5.0 the other rays are far outside the margin of 0.3, so ray 30 alone decides the
        // push.
        rays[12 * kRays + r].a = r == 30 ? 0.1f : 5.0f;
    }
    Upload(volume.RayData(), kRays, kProbes, rays);
    Relocate(rotation, spacing);
    Texels offsets = Read(volume.ProbeOffsets(), kProbes, 1);
    // One step is 0.45 * 0.5 = 0.225 long and points against the summed direction of the back-face
    // rays. Normalizing makes the length independent of how many rays hit.
    const glm::vec3 pushed = -glm::normalize(backSum) * maxOffset * 0.5f;
    // The shortfall is 0.3 - 0.1, so the probe backs off by about 0.1 along the ray. Half() gives
    // the distance as the ray image stores it.
    const glm::vec3 frontPush = -RayDir(rotation, 30) * (margin - Half(0.1f)) * 0.5f;
    struct Row {
        std::uint32_t probe;
        glm::vec3 offset;
    };
    // Probe 13 has misses alone and must stay where it is, as must probe 11 just under the
    // threshold.
    const Row rows[] = {{10, pushed}, {11, glm::vec3(0.0f)}, {12, frontPush}, {13, glm::vec3(0.0f)}};
    for (const Row& row : rows) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(offsets[row.probe][c], row.offset[c], 2e-3f) << "probe " << row.probe << " axis " << c;
        }
    }
    // Pass after pass the walled-in probe moves on, but never past maxOffset.
    for (int pass = 0; pass < 6; ++pass) {
        // The rays stay as uploaded, so each pass asks for the same push. Seven steps of 0.225
        // would come to 1.575 without the limit of 0.45.
        Relocate(rotation, spacing);
    }
    offsets = Read(volume.ProbeOffsets(), kProbes, 1);
    const float moved = glm::length(glm::vec3(offsets[10]));
    // The two bounds say that the probe has reached the limit, not merely stayed below it: 0.2
    // percent over is left for half-float rounding, and it must have come within 1 percent.
    EXPECT_LE(moved, maxOffset * 1.002f);
    EXPECT_GT(moved, maxOffset * 0.99f);
    EXPECT_EQ(glm::vec3(offsets[11]), glm::vec3(0.0f));
}

// One probe's content for the sampling pass: uniform tiles, so that a
// bilinear fetch anywhere in the tile returns exactly these values.
struct ProbeContent {
    glm::vec3 irradiance{0.0f};
    // A probe with these defaults counts as fully visible to points up to 10 away, because the
    // Chebyshev term applies only beyond the mean. The mean square equals 10 * 10, so its variance
    // is 0.
    glm::vec2 moments{10.0f, 100.0f};  // mean distance, mean squared distance
    glm::vec3 offset{0.0f};
    glm::vec3 radiance{0.0f};
};

// Random probe contents: irradiance, radiance (scaled per channel), depth
// moments with a positive variance, and relocation offsets up to 0.2.
std::vector<ProbeContent> RandomProbes(std::uint32_t seed, glm::vec3 radianceScale) {
    Lcg lcg{seed};
    std::vector<ProbeContent> probes(kProbes);
    for (ProbeContent& c : probes) {
        c.irradiance = {lcg.Next(), lcg.Next(), lcg.Next()};
        c.radiance = glm::vec3{lcg.Next(), lcg.Next(), lcg.Next()} * radianceScale;
        // Means from 0.3 to 2.3 are of the same order as the cells used in the tests, so points
        // can lie nearer or farther than the mean. Adding a non-negative number to the square
        // keeps the variance from going below 0.
        const float mean = 0.3f + 2.0f * lcg.Next();
        c.moments = {mean, mean * mean + lcg.Next()};
        c.offset = glm::vec3(lcg.Next() - 0.5f, lcg.Next() - 0.5f, lcg.Next() - 0.5f) * 0.4f;
    }
    return probes;
}

struct SampleResult {
    glm::vec3 irradiance;
    glm::vec3 glossy;
};

// The sampling rule on the CPU: clamped base cell, trilinear x facing x
// max(Chebyshev, 0.05) + 1e-6 over the 8 probes; glossy by trilinear only.
SampleResult ReferenceSample(const glm::vec3& P, const glm::vec3& N, const glm::vec3& camera, const glm::vec3& origin,
                             const glm::vec3& spacing, const std::vector<ProbeContent>& probes) {
    // Position in cells from the grid origin. With origin (-3, 0, -3) and spacing (1, 1.5, 1), the
    // point (0.3, 1.1, 0.6) gives about (3.3, 0.73, 3.6): base (3, 0, 3) and alpha (0.3, 0.73,
    // 0.6).
    const glm::vec3 g = (P - origin) / spacing;
    // The upper limits are one below the last probe of each axis, so that base + 1 is still a
    // valid probe index.
    const glm::vec3 base = glm::clamp(glm::floor(g), glm::vec3(0.0f), glm::vec3(6.0f, 2.0f, 6.0f));
    // Without this clamp a point outside the grid would get weights below 0 or above 1. With it,
    // such a point takes its trilinear weight from the nearest face, edge or corner of the grid.
    const glm::vec3 alpha = glm::clamp(g - base, glm::vec3(0.0f), glm::vec3(1.0f));
    glm::vec3 irradiance(0.0f);
    float weights = 0.0f;
    glm::vec3 glossy(0.0f);
    float glossyWeights = 0.0f;
    for (std::uint32_t i = 0; i < 8; ++i) {
        // The three low bits of i pick the corner in x, y and z: i = 5 is (1, 0, 1).
        const glm::uvec3 corner(i & 1u, (i >> 1) & 1u, (i >> 2) & 1u);
        const glm::uvec3 probe = glm::uvec3(base) + corner;
        const ProbeContent& content = probes[DDGIProbeIndex(probe.x, probe.y, probe.z)];
        // Gives 1 - alpha on an axis where the corner bit is 0 and alpha where it is 1, so the
        // eight products add up to 1.
        const glm::vec3 t = glm::mix(1.0f - alpha, alpha, glm::vec3(corner));
        const float trilinear = t.x * t.y * t.z;
        // Goes to the relocated probe, not to the grid point, with the offset rounded as the
        // offset image stores it.
        const glm::vec3 toProbe = origin + glm::vec3(probe) * spacing + glm::vec3(Half(glm::vec4(content.offset, 0.0f))) - P;
        const float distance = glm::length(toProbe);
        // The point must not coincide with a probe, as the direction would then divide by 0.
        const glm::vec3 dir = toProbe / distance;
        // Maps the cosine to 0..1 and squares it: a probe straight along the normal weighs 1, one
        // at the side 0.25 and one right behind 0.
        float facing = glm::dot(dir, N) * 0.5f + 0.5f;
        facing *= facing;
        const glm::vec2 m(Half(content.moments.x), Half(content.moments.y));
        float visibility = 1.0f;
        if (distance > m.x) {
            const float variance = std::fabs(m.x * m.x - m.y);
            // Chebyshev's bound on how likely the probe sees this far, cubed to fall off faster.
            // With moments (1, 1.25) the variance is 0.25, so at distance 1.5 it is 0.25 / 0.5 =
            // 0.5, cubed 0.125.
            visibility = std::pow(variance / (variance + (distance - m.x) * (distance - m.x)), 3.0f);
        }
        // The floor of 0.05 lets an occluded probe still count a little. The tiny constant keeps
        // the sum above 0 even if the facing or trilinear terms vanish, so the division at the end
        // is defined.
        const float weight = trilinear * facing * std::max(visibility, 0.05f) + 1e-6f;
        irradiance += weight * content.irradiance;
        weights += weight;
        // Facing and visibility play no part here, so an occluded probe counts in full for the
        // glossy result.
        glossy += trilinear * content.radiance;
        glossyWeights += trilinear;
    }
    (void)camera;
    return {irradiance / weights, glossy / std::max(glossyWeights, 1e-6f)};
}

// Adds the inputs and outputs of the sampling pass to the volume of the base fixture. A test calls
// MakeTargets and UploadProbes, in either order, before it samples; several samples may then share
// one set-up.
class DDGISamplingPassTest : public DDGIComputePassesTest {
protected:
    static constexpr std::uint32_t kSize = 8;

    // Creates the four images, clears them to uniform values, leaves them in the layouts the pass
    // expects and points the sampling set at them. It overwrites the image members, so a second
    // call in a test needs the old images destroyed first.
    void MakeTargets(float depth, const glm::vec3& normal) {
        vulkan::VulkanDevice& device = *renderer->device;
        OwnedImageDesc desc;
        desc.extent = {kSize, kSize, 1};
        desc.format = VK_FORMAT_D32_SFLOAT;
        desc.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
        desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                     VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        depthImage = CreateOwnedImage(device, desc);
        desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        desc.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
        desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;  // holds the encoded normal exactly
        normalImage = CreateOwnedImage(device, desc);
        // Storage for the shader's writes, transfer source for reading back and transfer
        // destination for the marker clear.
        desc.usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        giImage = CreateOwnedImage(device, desc);
        glossyImage = CreateOwnedImage(device, desc);
        ASSERT_NE(depthImage.view, VK_NULL_HANDLE);
        ASSERT_NE(glossyImage.view, VK_NULL_HANDLE);

        vulkan::OneTimeSubmit oneShot(device);
        const VkCommandBuffer cmd = oneShot.Get();
        const auto barrier = [cmd](VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to) {
            VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
            b.oldLayout = from;
            b.newLayout = to;
            // Coming from UNDEFINED the old contents are dropped, so there are no writes to make
            // available. In the other calls the clear just before has to be.
            b.srcAccessMask = from == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : VK_ACCESS_TRANSFER_WRITE_BIT;
            b.dstAccessMask = to == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL
                                  ? VK_ACCESS_TRANSFER_WRITE_BIT
                                  : VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
            b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            b.image = image;
            b.subresourceRange = {aspect, 0, 1, 0, 1};
            // The stage masks cover both uses of the lambda, into the clear and out of it to the
            // compute shader, so one barrier form does for all images.
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                                 VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr,
                                 0, nullptr, 1, &b);
        };
        const VkImageLayout dst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier(depthImage.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED, dst);
        const VkClearDepthStencilValue depthValue{depth, 0};
        const VkImageSubresourceRange depthRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        vkCmdClearDepthStencilImage(cmd, depthImage.image, dst, &depthValue, 1, &depthRange);
        barrier(depthImage.image, VK_IMAGE_ASPECT_DEPTH_BIT, dst, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
        const VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        barrier(normalImage.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, dst);
        // Moves the normal from -1..1 to 0..1: straight up (0, 1, 0) is stored as (0.5, 1, 0.5).
        // The alpha of 1 marks the pixel as a surface; a test below sets it to 0 for pixels
        // without one.
        const glm::vec3 encoded = normal * 0.5f + 0.5f;
        const VkClearColorValue normalValue{{encoded.x, encoded.y, encoded.z, 1.0f}};
        vkCmdClearColorImage(cmd, normalImage.image, dst, &normalValue, 1, &colour);
        barrier(normalImage.image, VK_IMAGE_ASPECT_COLOR_BIT, dst, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // The tests expect no output of -7, so a pixel that still holds it was not written by the
        // pass.
        const VkClearColorValue marker{{-7.0f, -7.0f, -7.0f, -7.0f}};
        for (VkImage image : {giImage.image, glossyImage.image}) {
            barrier(image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, dst);
            vkCmdClearColorImage(cmd, image, dst, &marker, 1, &colour);
            barrier(image, VK_IMAGE_ASPECT_COLOR_BIT, dst, VK_IMAGE_LAYOUT_GENERAL);
        }
        oneShot.SubmitAndWait();

        DDGISamplingTargets targets;
        targets.giImage = giImage.view;
        targets.sceneDepth = depthImage.view;
        targets.sceneNormal = normalImage.view;
        targets.glossyImage = glossyImage.view;
        // The set refers to these image views, so it has to be written again whenever the images
        // are recreated.
        ASSERT_TRUE(volume.WriteSamplingSet(device.GetDevice(), targets));
    }

    void UploadProbes(const std::vector<ProbeContent>& probes) {
        Texels irradiance(DDGIGrid::kIrradianceWidth * DDGIGrid::kIrradianceHeight);
        Texels radiance(irradiance.size());
        Texels depth(DDGIGrid::kDepthWidth * DDGIGrid::kDepthHeight);
        Texels offsets(kProbes);
        for (std::uint32_t p = 0; p < kProbes; ++p) {
            const ProbeContent& c = probes[p];
            offsets[p] = glm::vec4(c.offset, 0.0f);
            // The first round fills the 10-texel tiles shared by irradiance and radiance, the
            // second the 18-texel depth tiles. The loops cover the borders as well, or a bilinear
            // fetch near a tile's edge would mix in other values.
            for (int pass = 0; pass < 2; ++pass) {
                const int tile = pass == 0 ? 10 : 18;
                const std::uint32_t width = pass == 0 ? DDGIGrid::kIrradianceWidth : DDGIGrid::kDepthWidth;
                const glm::ivec2 corner = TileCorner(p, tile);
                for (int y = 0; y < tile; ++y) {
                    for (int x = 0; x < tile; ++x) {
                        const std::size_t i = static_cast<std::size_t>(corner.y + y) * width + (corner.x + x);
                        if (pass == 0) {
                            irradiance[i] = glm::vec4(c.irradiance, 1.0f);
                            radiance[i] = glm::vec4(c.radiance, 1.0f);
                        } else {
                            depth[i] = glm::vec4(c.moments, 0.0f, 1.0f);
                        }
                    }
                }
            }
        }
        Upload(volume.Irradiance(), DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight, irradiance);
        Upload(volume.Radiance(), DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight, radiance);
        Upload(volume.Depth(), DDGIGrid::kDepthWidth, DDGIGrid::kDepthHeight, depth);
        Upload(volume.ProbeOffsets(), kProbes, 1, offsets);
    }

    // Every pixel reconstructs to P: the inverse view-projection keeps only
    // its translation column.
    void Sample(const glm::vec3& P, const glm::vec3& camera, const glm::vec3& origin, const glm::vec3& spacing,
                bool glossy) {
        DDGISamplingPush push;
        push.invViewProj = glm::mat4(0.0f);
        // For any pixel and depth the product is (P, 1), and dividing by w = 1 leaves P. The depth
        // buffer then serves only to tell surface from sky.
        push.invViewProj[3] = glm::vec4(P, 1.0f);
        push.gridOrigin = glm::vec4(origin, 0.0f);
        push.gridSpacing = glm::vec4(spacing, 0.0f);
        // The w component is free for the glossy switch, as a position needs three.
        push.cameraPos = glm::vec4(camera, glossy ? 1.0f : 0.0f);
        push.renderSize = glm::ivec2(kSize, kSize);
        Run([&](VkCommandBuffer cmd) { volume.RecordSampling(cmd, push); });
    }
};

// The Chebyshev term by hand: P halfway between probe A (red, its depth
// moments say P is visible) and probe B (green; mean 0.5, mean of squares
// 1.25, so variance 1 and at distance 1 visibility (1 / 1.25)^3 = 0.512),
// the normal straight up (facing 0.25 for both). The six other probes have
// no trilinear weight (1e-6 each).
TEST_F(DDGISamplingPassTest, ChebyshevVisibilityOnAHandComputedCase) {
    // A depth of 0.5 is short of the far plane, so all pixels count as surface.
    MakeTargets(0.5f, {0.0f, 1.0f, 0.0f});
    std::vector<ProbeContent> probes(kProbes);
    probes[DDGIProbeIndex(0, 0, 0)].irradiance = {1.0f, 0.0f, 0.0f};
    probes[DDGIProbeIndex(1, 0, 0)].irradiance = {0.0f, 1.0f, 0.0f};
    // Probe B alone gets its own moments. Probe A keeps the default mean of 10, far beyond its
    // distance of 1, so its visibility is 1.
    probes[DDGIProbeIndex(1, 0, 0)].moments = {0.5f, 1.25f};
    UploadProbes(probes);
    // With the origin at 0 and a spacing of 2, this point is at (0.5, 0, 0) in cells. Both probes
    // are then 1 away and share the trilinear weight equally.
    Sample({1.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, false);
    const glm::vec4 got = Read(giImage, kSize, kSize)[0];
    const float wA = 0.5f * 0.25f * 1.0f + 1e-6f;
    const float wB = 0.5f * 0.25f * 0.512f + 1e-6f;
    // The last term stands for the six remaining probes. They are black, so they enlarge the
    // divisor without adding colour.
    const float sum = wA + wB + 6e-6f;
    EXPECT_NEAR(got.r, wA / sum, 1e-3f);  // 0.6614
    EXPECT_NEAR(got.g, wB / sum, 1e-3f);  // 0.3386
    EXPECT_NEAR(got.b, 0.0f, 1e-4f);
    EXPECT_EQ(got.a, 1.0f);
    // Not in glossy mode: the glossy image is left alone.
    EXPECT_EQ(Read(glossyImage, kSize, kSize)[0], glm::vec4(-7.0f));
}

// Neighbouring pixels that disagree: every pixel reconstructs to its own
// position (the view-projection spreads the 8 x 8 image over, below and past
// the grid, so one row holds pixels whose upper probes have trilinear weight
// and pixels whose upper probes have none), and every third pixel has no
// surface. Each pixel must match the CPU rule for its own position, and the
// pixels without a surface write zero to both images.
TEST_F(DDGISamplingPassTest, PixelsOfOneRowThatDisagreeEachFollowTheRule) {
    const std::vector<ProbeContent> probes = RandomProbes(77u, glm::vec3(1.0f, 2.0f, 1.0f));
    const glm::vec3 origin(-3.0f, 0.0f, -3.0f);
    const glm::vec3 spacing(1.0f, 1.5f, 1.0f);
    const glm::vec3 camera(0.5f, 2.0f, 6.0f);
    const glm::vec3 N = glm::normalize(glm::vec3(-0.3f, 1.0f, 0.4f));
    MakeTargets(0.5f, N);
    UploadProbes(probes);
    // Shifts the pattern from row to row: row 0 leaves out x = 0, 3 and 6, row 1 leaves out 1, 4
    // and 7, row 2 leaves out 2 and 5. Each row so mixes surface pixels with empty ones.
    const auto empty = [](std::uint32_t x, std::uint32_t y) { return (x + 2 * y) % 3 == 0; };
    Texels normals(kSize * kSize);
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            // Alpha alone makes a pixel empty here; its depth stays 0.5 and its normal is the same
            // as elsewhere.
            normals[y * kSize + x] = glm::vec4(N * 0.5f + 0.5f, empty(x, y) ? 0.0f : 1.0f);
        }
    }
    // Replaces the uniform normals from MakeTargets, so it has to follow that call. The layout is
    // the one MakeTargets left the image in.
    Upload(normalImage, kSize, kSize, normals, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // P = centre + ndc.x x across + ndc.y x down.
    const glm::vec3 centre(0.2f, 0.3f, 0.1f);
    const glm::vec3 across(6.0f, 1.0f, 0.7f);
    const glm::vec3 down(0.3f, 1.5f, 1.2f);
    DDGISamplingPush push;
    // glm takes the matrix by columns, so ndc.x scales `across`, ndc.y scales `down`, the zero
    // column drops the depth and w comes out as 1.
    push.invViewProj = glm::mat4(glm::vec4(across, 0.0f), glm::vec4(down, 0.0f), glm::vec4(0.0f),
                                 glm::vec4(centre, 1.0f));
    push.gridOrigin = glm::vec4(origin, 0.0f);
    push.gridSpacing = glm::vec4(spacing, 0.0f);
    push.cameraPos = glm::vec4(camera, 1.0f);
    push.renderSize = glm::ivec2(kSize, kSize);
    Run([&](VkCommandBuffer cmd) { volume.RecordSampling(cmd, push); });
    const Texels gi = Read(giImage, kSize, kSize);
    const Texels glossy = Read(glossyImage, kSize, kSize);
    const glm::vec3 stored = glm::normalize(glm::vec3(Half(glm::vec4(N * 0.5f + 0.5f, 1.0f))) * 2.0f - 1.0f);
    int belowAndInsideInOneRow = 0;
    for (std::uint32_t y = 0; y < kSize; ++y) {
        bool below = false;
        bool inside = false;
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const std::size_t i = y * kSize + x;
            if (empty(x, y)) {
                EXPECT_EQ(gi[i], glm::vec4(0.0f)) << x << "," << y;
                EXPECT_EQ(glossy[i], glm::vec4(0.0f)) << x << "," << y;
                continue;
            }
            // Takes the pixel centre to -1..1: pixel 0 of 8 gives -0.875 and pixel 7 gives 0.875.
            const glm::vec2 ndc = (glm::vec2(x, y) + 0.5f) / static_cast<float>(kSize) * 2.0f - 1.0f;
            // In row 3 ndc.y is -0.125, so P.y runs from -0.5125 at pixel 1 to 0.9875 at pixel 7.
            // That row crosses the grid's lower face at y = 0.
            const glm::vec3 P = centre + ndc.x * across + ndc.y * down;
            (P.y < origin.y ? below : inside) = true;
            const SampleResult expected = ReferenceSample(P, stored, camera, origin, spacing, probes);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(gi[i][ch], expected.irradiance[ch], 4e-3f * expected.irradiance[ch] + 2e-3f)
                    << x << "," << y << " channel " << ch;
                EXPECT_NEAR(glossy[i][ch], expected.glossy[ch], 4e-3f * expected.glossy[ch] + 2e-3f)
                    << x << "," << y << " channel " << ch;
            }
            EXPECT_EQ(gi[i].a, 1.0f);
            EXPECT_EQ(glossy[i].a, 1.0f);
        }
        // Counts rows in which surface pixels fell on both sides of the grid's lower face; empty
        // pixels were skipped above and do not count.
        belowAndInsideInOneRow += below && inside ? 1 : 0;
    }
    // If someone changes the plane or the grid so that no row crosses the lower face, this fails
    // instead of letting the test pass without its case.
    EXPECT_GT(belowAndInsideInOneRow, 0);  // the fixture holds the case it is about
}

// Surfaces inside and outside the grid (the base cell clamped to the grid)
// against the CPU rule, with relocated probes and glossy mode on; sky pixels
// write zero to both images.
TEST_F(DDGISamplingPassTest, SurfacesInsideAndOutsideTheGridAndSkyPixels) {
    const std::vector<ProbeContent> probes = RandomProbes(2024u, glm::vec3(2.0f, 1.0f, 1.0f));
    const glm::vec3 origin(-3.0f, 0.0f, -3.0f);
    const glm::vec3 spacing(1.0f, 1.5f, 1.0f);
    const glm::vec3 camera(0.5f, 2.0f, 6.0f);
    const glm::vec3 N = glm::normalize(glm::vec3(0.25f, 1.0f, -0.5f));
    struct Case {
        const char* what;
        glm::vec3 P;
    };
    // The far point is at (12, 8, 23) in cells, so base stops at (6, 2, 6) and alpha at 1. The
    // near one is negative on all axes, so base and alpha are both 0.
    const Case cases[] = {
        {"inside", {0.3f, 1.1f, 0.6f}},
        {"beyond the far corner", {9.0f, 12.0f, 20.0f}},
        {"before the origin", {-7.0f, -2.0f, -3.5f}},
    };
    MakeTargets(0.5f, N);
    UploadProbes(probes);
    // The normal as the pass decodes it from the half-float G-buffer.
    const glm::vec3 stored = glm::normalize(glm::vec3(Half(glm::vec4(N * 0.5f + 0.5f, 1.0f))) * 2.0f - 1.0f);
    for (const Case& c : cases) {
        Sample(c.P, camera, origin, spacing, true);
        const SampleResult expected = ReferenceSample(c.P, stored, camera, origin, spacing, probes);
        // All pixels reconstruct to the same point, so the last pixel of one image and the first
        // of the other should both carry the answer. This also shows that the dispatch reaches
        // both ends of the image.
        const glm::vec4 gi = Read(giImage, kSize, kSize)[kSize * kSize - 1];
        const glm::vec4 glossy = Read(glossyImage, kSize, kSize)[0];
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(gi[ch], expected.irradiance[ch], 4e-3f * expected.irradiance[ch] + 2e-3f) << c.what << ch;
            EXPECT_NEAR(glossy[ch], expected.glossy[ch], 4e-3f * expected.glossy[ch] + 2e-3f) << c.what << ch;
        }
        EXPECT_EQ(gi.a, 1.0f);
        EXPECT_EQ(glossy.a, 1.0f);
    }
    // Outside the grid the clamped cell's probes answer: moving further out
    // along the same direction changes nothing.
    Sample({20.0f, 30.0f, 40.0f}, camera, origin, spacing, false);
    const glm::vec4 far = Read(giImage, kSize, kSize)[0];
    const SampleResult clamped = ReferenceSample({20.0f, 30.0f, 40.0f}, stored, camera, origin, spacing, probes);
    EXPECT_NEAR(far.r, clamped.irradiance.r, 4e-3f);

    // MakeTargets is about to overwrite these four members, and the old images would be lost
    // without being freed. Destroying them is allowed because each submit above was waited for.
    DestroyOwnedImage(renderer->device->GetDevice(), depthImage);
    DestroyOwnedImage(renderer->device->GetDevice(), normalImage);
    DestroyOwnedImage(renderer->device->GetDevice(), giImage);
    DestroyOwnedImage(renderer->device->GetDevice(), glossyImage);
    // A depth of 1 is the far plane. The normals still have an alpha of 1, so depth alone marks
    // these pixels as sky.
    MakeTargets(1.0f, N);  // the sky
    // The point is the "inside" case from above, so the depth, not the position, must be what
    // turns the result to 0.
    Sample({0.3f, 1.1f, 0.6f}, camera, origin, spacing, true);
    // Zero differs from the marker of -7, so this proves that the pass writes sky pixels and does
    // not just skip them.
    EXPECT_EQ(Read(giImage, kSize, kSize), Texels(kSize * kSize, glm::vec4(0.0f)));
    EXPECT_EQ(Read(glossyImage, kSize, kSize), Texels(kSize * kSize, glm::vec4(0.0f)));
}

}  // namespace
}  // namespace kavo::test
