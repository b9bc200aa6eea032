// The GI denoiser's three a-trous passes on their own, without ray tracing:
// synthetic GI and normal images small enough to filter on the CPU too, run
// through the compute shader on a headless validation device and compared
// with the CPU filter within half-float precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_gi_denoiser.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

// A texel of the normal G-buffer as the scene writes it: xyz the encoded
// normal, w the roughness (below 0.04: no surface data).
struct NormalTexel {
    std::array<std::uint8_t, 4> bytes{};
};

NormalTexel Encode(const glm::vec3& n, float roughness = 0.5f) {
    NormalTexel t;
    const glm::vec4 v(glm::normalize(n) * 0.5f + 0.5f, roughness);
    for (int c = 0; c < 4; ++c) {
        t.bytes[c] = static_cast<std::uint8_t>(std::lround(std::clamp(v[c], 0.0f, 1.0f) * 255.0f));
    }
    return t;
}
// The normal here is an ordinary one; only the zero in the fourth byte marks the texel as having
// no surface.
const NormalTexel kNoSurface = Encode({0.0f, 1.0f, 0.0f}, 0.0f);

// Packs each channel to 16 bits and back, so the result is exactly what a half-float image would
// return. Applying it twice changes nothing more.
glm::vec4 Half(const glm::vec4& v) {
    glm::vec4 out;
    for (int c = 0; c < 4; ++c) {
        out[c] = glm::unpackHalf1x16(glm::packHalf1x16(v[c]));
    }
    return out;
}

// The synthetic input of one filter run.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<glm::vec4> gi;            // as stored (half floats)
    std::vector<NormalTexel> normals;
    // Row by row without padding, the same order in which the buffer copies read and write the
    // images. The cast comes first so that the product is computed in std::size_t.
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
};

// The CPU filter: the shader's three passes with every result rounded to
// half floats, as the images store them.
std::vector<glm::vec4> FilterOnCpu(const Frame& f) {
    // The row 1 4 6 4 1 divided by 16. It sums to 1, and the centre tap of the 5x5 product weighs
    // 0.375 * 0.375, about 0.14.
    const float k[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    // In bytes the limit lies between 10 (0.039, no surface) and 11 (0.043, surface).
    const auto surface = [&f](std::size_t i) { return f.normals[i].bytes[3] / 255.0f >= 0.04f; };
    // Normalized again after decoding, because rounding to bytes leaves the vector slightly off
    // unit length.
    const auto normal = [&f](std::size_t i) {
        const auto& b = f.normals[i].bytes;
        return glm::normalize(glm::vec3(b[0], b[1], b[2]) / 255.0f * 2.0f - 1.0f);
    };
    const auto luma = [](const glm::vec3& c) { return glm::dot(c, glm::vec3(0.2126f, 0.7152f, 0.0722f)); };
    std::vector<glm::vec4> in = f.gi;
    // The step widths come from the denoiser itself, so both filters follow the same constants.
    // Each pass reaches two steps out from its centre.
    for (const int step : rhi::RTGIDenoiser::kSteps) {
        // A separate output per pass: written in place, later pixels would read neighbours that
        // this pass had already filtered.
        std::vector<glm::vec4> out(in.size());
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const std::size_t c = f.Index(x, y);
                const glm::vec3 gc(in[c]);
                if (!surface(c)) {
                    out[c] = Half(glm::vec4(gc, 1.0f));
                    continue;
                }
                const glm::vec3 nc = normal(c);
                glm::vec3 sum(0.0f);
                float weights = 0.0f;
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int qx = x + dx * step;
                        const int qy = y + dy * step;
                        // Taps outside the image are dropped, not clamped to the edge; dividing by
                        // the summed weights makes up for them. The bounds have to be tested
                        // before the surface lookup, which would otherwise index outside the
                        // vector.
                        if (qx < 0 || qy < 0 || qx >= f.width || qy >= f.height || !surface(f.Index(qx, qy))) {
                            continue;
                        }
                        const std::size_t q = f.Index(qx, qy);
                        const glm::vec3 gq(in[q]);
                        // Equal normals give 1 and the weight falls off steeply with the angle.
                        // The clamp to zero matters because the exponent is even: a normal facing
                        // the opposite way has a dot product of -1, which would otherwise count in
                        // full.
                        const float wn = std::pow(std::max(glm::dot(nc, normal(q)), 0.0f), 32.0f);
                        // Measured against this pass's input, not the original image. A luminance
                        // difference of 0.25 gives exp(-1), about 0.37; a difference of 1 leaves
                        // about 0.02.
                        const float wl = std::exp(-4.0f * std::abs(luma(gc) - luma(gq)));
                        const float w = k[dx + 2] * k[dy + 2] * wn * wl;
                        sum += w * gq;
                        weights += w;
                    }
                }
                // Dividing by the weights actually used keeps the brightness when taps were
                // skipped. The limit guards the division; a centre that matches itself already
                // brings about 0.14.
                out[c] = Half(glm::vec4(weights > 0.00001f ? sum / weights : gc, 1.0f));
            }
        }
        in = std::move(out);
    }
    return in;
}

// Deterministic pseudo-random light in 0..range.
glm::vec3 Noise(int x, int y, float range) {
    // An integer hash on unsigned values, where overflow simply wraps. The low 24 bits over 2^24
    // fit a float exactly and stay below 1.
    const auto h = [](std::uint32_t v) {
        v = (v ^ 61u) ^ (v >> 16);
        v *= 9u;
        v ^= v >> 4;
        v *= 668265261u;
        v ^= v >> 15;
        return static_cast<float>(v & 0xFFFFFFu) / 16777216.0f;
    };
    // Computed as int, which is ample for images a few dozen pixels wide. The channels take
    // consecutive seeds, and the factors keep those of adjacent pixels apart.
    const auto seed = static_cast<std::uint32_t>(x * 1973 + y * 9277);
    return glm::vec3(h(seed), h(seed + 1), h(seed + 2)) * range;
}

// Calls both functions once per pixel, row by row, so that push_back order matches Frame::Index.
// The light is rounded to half floats here, which makes the later packing for upload lossless and
// starts both filters from identical values.
Frame MakeFrame(int w, int h, const std::function<glm::vec3(int, int)>& light,
                const std::function<NormalTexel(int, int)>& normal) {
    Frame f;
    f.width = w;
    f.height = h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            f.gi.push_back(Half(glm::vec4(light(x, y), 1.0f)));
            f.normals.push_back(normal(x, y));
        }
    }
    return f;
}

// Holds one denoiser per test: pipeline, descriptor sets and sampler are made once in SetUp, while
// the images are replaced on each FilterOnGpu call to fit the frame. ExpectAgree then compares the
// read-back with FilterOnCpu.
class RTGIDenoiserTest : public RendererGpuTest {
protected:
    void SetUp() override {
        RendererGpuTest::SetUp();
        // A fatal assertion in the base only returns from the base's own function, so it has to be
        // checked before the renderer is used.
        if (HasFatalFailure()) {
            return;
        }
        rhi::vulkan::VulkanDevice& device = *renderer->device;
        ASSERT_TRUE(rhi::CreateRTGIDenoisePipeline(device, renderer->FindShaderCode("rt_gi_denoise.comp"), denoiser));
        std::array<VkDescriptorSetLayout, rhi::RTGIDenoiser::kPassCount> layouts;
        // Vulkan reads one layout per requested set, so the shared layout is repeated for every
        // pass.
        layouts.fill(denoiser.setLayout);
        VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        info.descriptorPool = renderer->vk->descriptorPool;
        info.descriptorSetCount = rhi::RTGIDenoiser::kPassCount;
        info.pSetLayouts = layouts.data();
        ASSERT_EQ(renderer->AllocateDescriptorSets(&info, denoiser.sets.data()), VK_SUCCESS);
        sampler = rhi::CreateRTEffectSampler(device.GetDevice());
        ASSERT_NE(sampler, VK_NULL_HANDLE);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no renderer and some of the
        // handles may still be null.
        if (renderer != nullptr) {
            const VkDevice vk = renderer->device->GetDevice();
            // Vulkan forbids destroying objects that submitted work still uses. The fixture's own
            // objects go before the base's TearDown, while the device is still there.
            renderer->device->WaitIdle();
            rhi::DestroyRTGIDenoiser(vk, denoiser);
            rhi::DestroyOwnedImage(vk, giImage);
            rhi::DestroyOwnedImage(vk, normalImage);
            if (sampler != VK_NULL_HANDLE) {
                vkDestroySampler(vk, sampler, nullptr);
            }
        }
        RendererGpuTest::TearDown();
    }

    // Uploads the frame, runs the three passes and reads image A back.
    std::vector<glm::vec4> FilterOnGpu(const Frame& f) {
        rhi::vulkan::VulkanDevice& device = *renderer->device;
        const VkDevice vk = device.GetDevice();
        const auto w = static_cast<std::uint32_t>(f.width);
        const auto h = static_cast<std::uint32_t>(f.height);
        // A test may filter several frames, so the images of the previous call must be out of use
        // before they are replaced.
        device.WaitIdle();
        rhi::DestroyOwnedImage(vk, giImage);
        rhi::DestroyOwnedImage(vk, normalImage);
        rhi::OwnedImageDesc desc;
        desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
        desc.extent = {w, h, 1};
        desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
        giImage = rhi::CreateOwnedImage(device, desc);
        // UNORM makes the shader see byte / 255, the same value the CPU filter computes.
        desc.format = VK_FORMAT_R8G8B8A8_UNORM;
        desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        normalImage = rhi::CreateOwnedImage(device, desc);
        // The extra transfer-source usage is what allows image A to be copied into the readback
        // buffer below.
        EXPECT_TRUE(rhi::CreateRTGIDenoiseImageObjects(device, w, h, denoiser, VK_IMAGE_USAGE_TRANSFER_SRC_BIT));
        // The sets refer to image views, so they are written again after every re-creation, and
        // only once all the images exist.
        EXPECT_TRUE(rhi::WriteRTGIDenoiseSetObjects(vk, denoiser, giImage.view, normalImage.view, sampler));

        std::vector<std::uint16_t> halves;
        for (const glm::vec4& v : f.gi) {
            for (int c = 0; c < 4; ++c) {
                halves.push_back(glm::packHalf1x16(v[c]));
            }
        }
        auto giUpload = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly,
                                            halves.size() * 2, halves.data());
        auto normalUpload = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly,
                                                f.normals.size() * 4, f.normals.data());
        // Four halves make 8 bytes per texel: a 37x29 frame needs 8584 bytes.
        auto readback = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly,
                                            static_cast<std::uint64_t>(w) * h * 8, nullptr);
        EXPECT_TRUE(giUpload && normalUpload && readback);
        // The ASSERT macros cannot be used in a function that returns a value, hence the explicit
        // check. The empty result then fails the size check in ExpectAgree.
        if (!giUpload || !normalUpload || !readback) {
            return {};
        }
        // A zero row length and image height mean tightly packed rows, which matches Frame::Index.
        // One region serves all three copies because the images share the same extent.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {w, h, 1};
        {
            rhi::vulkan::OneTimeSubmit oneShot(device);
            const VkCommandBuffer cmd = oneShot.Get();
            const rhi::ImageLayoutTransition gi(giImage.image, cmd);
            const rhi::ImageLayoutTransition normals(normalImage.image, cmd);
            const rhi::ImageLayoutTransition a(denoiser.pingA.image, cmd);
            // Starting from UNDEFINED discards the old content, which is fine since the copy
            // overwrites the whole image.
            gi.Record(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                      VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            normals.Record(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                           VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT);
            vkCmdCopyBufferToImage(cmd, giUpload->GetHandle(), giImage.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                   &region);
            vkCmdCopyBufferToImage(cmd, normalUpload->GetHandle(), normalImage.image,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            // As in a frame: the GI image general, the normals shader-readable.
            gi.Record(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                      VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            normals.Record(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                           VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                           VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            rhi::RecordRTGIDenoise(cmd, denoiser, w, h, 0);
            // The passes leave their result in image A in the GENERAL layout, and the copy needs
            // it as a transfer source.
            a.Record(VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                     VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT);
            vkCmdCopyImageToBuffer(cmd, denoiser.pingA.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   readback->GetHandle(), 1, &region);
            a.Record(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_TRANSFER_READ_BIT, 0,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
            // The readback buffer holds the result only after this wait, so it must come before
            // ReadbackData.
            oneShot.SubmitAndWait();
        }
        std::vector<std::uint16_t> out(static_cast<std::size_t>(w) * h * 4);
        EXPECT_TRUE(readback->ReadbackData(out.data(), out.size() * 2, 0));
        std::vector<glm::vec4> texels(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < texels.size(); ++i) {
            for (int c = 0; c < 4; ++c) {
                texels[i][c] = glm::unpackHalf1x16(out[i * 4 + c]);
            }
        }
        return texels;
    }

    // GPU and CPU agree texel by texel within four half-float steps: one for
    // each pass's rounding and one for the device's exp and pow, which the
    // luminance weights of the later passes carry on.
    static void ExpectAgree(const Frame& f, const std::vector<glm::vec4>& gpu, const std::vector<glm::vec4>& cpu,
                            const std::string& what) {
        ASSERT_EQ(gpu.size(), cpu.size()) << what;
        // The gap between neighbouring half floats at v, 2^(exponent - 10): for 1.7 it is 2^-10,
        // so the tolerance is about 0.0039. The floor of 2^-14 covers zero and the subnormal
        // range, where the gap stays at 2^-24.
        const auto halfStep = [](float v) {
            return std::ldexp(1.0f, std::max(std::ilogb(std::max(std::abs(v), 6.1035156e-5f)), -14) - 10);
        };
        int reported = 0;
        // Stops after five bad texels, each reported once for its first bad channel, so a broken
        // filter doesn't flood the log.
        for (std::size_t i = 0; i < gpu.size() && reported < 5; ++i) {
            for (int c = 0; c < 4; ++c) {
                const float tolerance = 4.0f * halfStep(cpu[i][c]);
                if (std::abs(gpu[i][c] - cpu[i][c]) > tolerance) {
                    ADD_FAILURE() << what << ": texel (" << i % f.width << ", " << i / f.width << ") channel " << c
                                  << " GPU " << gpu[i][c] << " CPU " << cpu[i][c];
                    ++reported;
                    break;
                }
            }
        }
    }

    rhi::RTGIDenoiser denoiser;
    rhi::OwnedImage giImage;
    rhi::OwnedImage normalImage;
    VkSampler sampler = VK_NULL_HANDLE;
};

const glm::vec3 kUp{0.0f, 1.0f, 0.0f};

// A constant image over one flat normal comes back as it was.
TEST_F(RTGIDenoiserTest, ConstantLightOverAFlatSurfaceIsUnchanged) {
    const glm::vec3 light(0.3f, 0.55f, 1.7f);
    const Frame f = MakeFrame(37, 29, [&](int, int) { return light; }, [](int, int) { return Encode(kUp); });
    const std::vector<glm::vec4> gpu = FilterOnGpu(f);
    ExpectAgree(f, gpu, FilterOnCpu(f), "constant");
    for (const glm::vec4& texel : gpu) {
        // Stricter than ExpectAgree: the weighted mean of equal values has to round back to the
        // very same half float, at the borders too, where taps are missing.
        ASSERT_EQ(texel, Half(glm::vec4(light, 1.0f)));
    }
}

// Pixels without surface data pass through with alpha 1 and lend nothing to
// their neighbours: whatever light they hold, the others come out the same.
TEST_F(RTGIDenoiserTest, PixelsWithoutSurfaceDataPassThroughAndLendNothing) {
    const auto hole = [](int x, int y) { return x >= 10 && x < 16 && y >= 6 && y < 13; };
    const auto normals = [&](int x, int y) { return hole(x, y) ? kNoSurface : Encode(kUp); };
    std::vector<glm::vec4> results[2];
    // At 0 the hole's light lies within the range of its surroundings, so the luminance weight
    // would let it in and only the surface test keeps it out. At 50 the luminance weight alone
    // would cut it to nothing, so a leak shows as a difference between the runs.
    const float holeLight[2] = {0.0f, 50.0f};
    for (int run = 0; run < 2; ++run) {
        const Frame f = MakeFrame(
            34, 24,
            [&](int x, int y) {
                return hole(x, y) ? glm::vec3(holeLight[run]) + Noise(x, y, 1.0f) : Noise(x, y, 2.0f);
            },
            normals);
        results[run] = FilterOnGpu(f);
        ExpectAgree(f, results[run], FilterOnCpu(f), "hole light " + std::to_string(holeLight[run]));
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const glm::vec4& got = results[run][f.Index(x, y)];
                EXPECT_EQ(got.a, 1.0f);
                if (hole(x, y)) {
                    // Exact, because the input is already rounded to half floats and passing it
                    // through rounds nothing further.
                    EXPECT_EQ(glm::vec3(got), glm::vec3(f.gi[f.Index(x, y)])) << x << ", " << y;
                }
            }
        }
    }
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 34; ++x) {
            if (!hole(x, y)) {
                ASSERT_EQ(results[0][static_cast<std::size_t>(y) * 34 + x], results[1][static_cast<std::size_t>(y) * 34 + x])
                    << x << ", " << y;
            }
        }
    }
}

// Two walls meeting at a right angle: a neighbour whose normal is
// perpendicular weighs nothing, so each side keeps its own light exactly.
TEST_F(RTGIDenoiserTest, PerpendicularNeighboursContributeNothing) {
    // The luminances are about 0.12 and 1.16, so the luminance weight alone would still let
    // through some 1.5%. The normals have to do the separating.
    const glm::vec3 left(0.2f, 0.1f, 0.05f);
    const glm::vec3 right(0.9f, 1.2f, 1.5f);
    const Frame f = MakeFrame(
        40, 20, [&](int x, int) { return x < 17 ? left : right; },
        [](int x, int) { return x < 17 ? Encode(kUp) : Encode({1.0f, 0.0f, 0.0f}); });
    const std::vector<glm::vec4> gpu = FilterOnGpu(f);
    ExpectAgree(f, gpu, FilterOnCpu(f), "walls");
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            // The byte-encoded normals are not quite perpendicular: their dot product is about
            // 0.008. Raised to the 32nd power it is far below the smallest float and becomes zero,
            // which is why exact equality holds.
            ASSERT_EQ(glm::vec3(gpu[f.Index(x, y)]), glm::vec3(f.gi[f.Index(x, y)])) << x << ", " << y;
        }
    }
}

// One lit pixel on an unlit surface spreads 2 + 4 + 8 = 14 pixels and no
// further, in x and y alike.
TEST_F(RTGIDenoiserTest, ABrightPixelSpreadsAtMostFourteenPixels) {
    // Placed so that 14 pixels fit on every side with room to spare (x 8 to 36 of 46, y 5 to 33 of
    // 40); a wider spread would show instead of being cut off by the border.
    constexpr int kCx = 22;
    constexpr int kCy = 19;
    // The light is dim on purpose of the luminance weight: 0.25 against black still weighs 0.37.
    // After three passes about a millionth is left at the far end of an axis, still above the
    // smallest half float of 6e-8.
    const Frame f = MakeFrame(
        46, 40, [](int x, int y) { return x == kCx && y == kCy ? glm::vec3(0.25f) : glm::vec3(0.0f); },
        [](int, int) { return Encode(kUp); });
    const std::vector<glm::vec4> gpu = FilterOnGpu(f);
    ExpectAgree(f, gpu, FilterOnCpu(f), "spread");
    int reach = 0;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const glm::vec3 light(gpu[f.Index(x, y)]);
            // An exact comparison works because a weighted sum of zeros is exactly zero.
            if (light == glm::vec3(0.0f)) {
                continue;
            }
            // The kernel is square, so the larger of the two axis distances is the one the steps
            // limit.
            const int distance = std::max(std::abs(x - kCx), std::abs(y - kCy));
            EXPECT_LE(distance, 14) << x << ", " << y;
            reach = std::max(reach, distance);
        }
    }
    // The light must also get that far: a skipped pass or a smaller step would satisfy the upper
    // limit but fail here.
    EXPECT_EQ(reach, 14);
}

}  // namespace
}  // namespace kavo::test
