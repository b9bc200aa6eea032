// The path-tracer denoiser's compute shader on its own, on lavapipe with the
// validation layer and its synchronization checks: synthetic half-float
// averages and 8-bit normal G-buffers go through one pass, and the result is
// compared with a CPU version of the same pass (the inputs are the very
// half floats the GPU reads, the output is rounded to half floats).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/pathtracer/path_tracer_denoiser.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/embedded_shaders.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "tests/rhi/linear_clamp_sampler.h"
#include "tests/rhi/single_descriptor_set.h"
#include "tests/rhi/sync_validated_device.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Runs the denoiser's compute shader for one pass and holds its output against a CPU reference or
// an expected picture. A test fills Inputs with packed texels, describes the pass with Pass, and
// hands both to Run, which uploads the texels, dispatches the shader and reads the half floats
// back. CpuPass works from the same packed values, so the two sides start with identical rounding
// and ExpectNear can use tight tolerances. The fixture keeps the layout, pipeline and sampler for
// a test, while Run creates and destroys the images and buffers of each pass.
constexpr int kWidth = 19;  // not a multiple of the 8 x 8 groups
constexpr int kHeight = 13;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
// Rec. 709 luminance weights. They add up to 1, so a grey of 0.5 has luminance 0.5.
const glm::vec3 kLuma(0.2126f, 0.7152f, 0.0722f);

// The pass inputs: the pass input and the raw average as half floats, the
// normal G-buffer as bytes (alpha below 0.04 of 255: no surface), the depth
// as floats (one depth everywhere unless a case sets it).
struct Inputs {
    // Texels are stored row by row without padding, the layout in which Run copies them into the
    // images.
    std::vector<std::array<std::uint16_t, 4>> in = std::vector<std::array<std::uint16_t, 4>>(kPixels);
    std::vector<std::array<std::uint16_t, 4>> raw = std::vector<std::array<std::uint16_t, 4>>(kPixels);
    // The arrays start zeroed, so a pixel a test does not fill has alpha 0 and counts as sky.
    std::vector<std::array<std::uint8_t, 4>> normal = std::vector<std::array<std::uint8_t, 4>>(kPixels);
    std::vector<float> depth = std::vector<float>(kPixels, 0.5f);
};

// Packing rounds to half precision. Expected values must therefore be read back through Float, not
// taken from the vector passed in.
std::array<std::uint16_t, 4> Half(const glm::vec4& v) {
    return {glm::packHalf1x16(v.r), glm::packHalf1x16(v.g), glm::packHalf1x16(v.b), glm::packHalf1x16(v.a)};
}
glm::vec4 Float(const std::array<std::uint16_t, 4>& h) {
    return {glm::unpackHalf1x16(h[0]), glm::unpackHalf1x16(h[1]), glm::unpackHalf1x16(h[2]),
            glm::unpackHalf1x16(h[3])};
}
// Maps components from -1..1 to 0..255, so (0, 1, 0) becomes 128, 255, 128. Zero has no exact
// byte, and a decoded normal has to be normalized again. The input must not be the zero vector.
std::array<std::uint8_t, 4> NormalBytes(const glm::vec3& n, bool surface = true) {
    const glm::vec3 u = glm::normalize(n) * 0.5f + 0.5f;
    const auto byte = [](float f) { return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    return {byte(u.x), byte(u.y), byte(u.z), static_cast<std::uint8_t>(surface ? 200 : 0)};
}
// Does no range check; code that steps to a neighbour calls inside first.
std::size_t Index(int x, int y) {
    return static_cast<std::size_t>(y * kWidth + x);
}

// One pass as the shader does it, in float on the half-float inputs.
std::vector<glm::vec4> CpuPass(const Inputs& inputs, const PTDenoisePush& pc) {
    // Taps outside the picture are left out rather than clamped to the border, so an edge pixel is
    // averaged over fewer taps and the division by the weight sum makes up for it.
    const auto inside = [](int x, int y) { return x >= 0 && y >= 0 && x < kWidth && y < kHeight; };
    const auto normalAt = [&](int x, int y) {
        const auto& b = inputs.normal[Index(x, y)];
        return glm::vec4(b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f);
    };
    // 0.04 x 255 is 10.2, so an alpha byte of 10 is still sky and 11 is a surface.
    const auto surface = [&](int x, int y) { return normalAt(x, y).a >= 0.04f; };
    const auto in = [&](int x, int y) { return Float(inputs.in[Index(x, y)]); };
    // One row of a separable 5 x 5 kernel whose entries add up to 1. Spreading the taps by the
    // step size widens the reach at equal cost: a step of 4 reaches 8 pixels to either side.
    const float kernel[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    std::vector<glm::vec4> out(kPixels);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const glm::vec4 centreIn = in(x, y);
            // Sky leaves early, so its normal is never decoded and its colour is not mixed with a
            // surface.
            if (!surface(x, y)) {
                out[Index(x, y)] = glm::vec4(glm::vec3(centreIn), 1.0f);
                continue;
            }
            const glm::vec3 centreNormal = glm::normalize(glm::vec3(normalAt(x, y)) * 2.0f - 1.0f);
            const auto depthAt = [&](int qx, int qy) { return inputs.depth[Index(qx, qy)]; };
            const float centreDepth = depthAt(x, y);
            // Depth change per pixel along x and y. The smaller of the two one-sided differences
            // is taken, so a pixel beside an edge gets the slope of its own surface: with depths
            // 0.70, 0.30 and 0.31 the middle one gets 0.01, not -0.40.
            float slope[2] = {0.0f, 0.0f};
            for (int axis = 0; axis < 2; ++axis) {
                const int sx = axis == 0 ? 1 : 0;
                const int sy = axis == 0 ? 0 : 1;
                // 1e30 marks a neighbour outside the picture, so the other side wins. If both were
                // missing, the slope would fall back to 0 below.
                const float forward = inside(x + sx, y + sy) ? depthAt(x + sx, y + sy) - centreDepth : 1e30f;
                const float backward = inside(x - sx, y - sy) ? centreDepth - depthAt(x - sx, y - sy) : 1e30f;
                const float d = std::abs(forward) < std::abs(backward) ? forward : backward;
                slope[axis] = std::abs(d) < 1e29f ? d : 0.0f;
            }
            glm::vec3 centre(centreIn);
            float centreLuma = glm::dot(centre, kLuma);
            // The pass with step size 1 counts as the first of a chain; its input alpha holds no
            // variance yet.
            const bool first = pc.stepSize <= 1;
            const bool carried = pc.varianceMode == 2 && !first;
            float centreVariance = 0.0f;
            // The neighbourhood statistics serve both the variance modes and the firefly limit, so
            // mode 0 computes them too once fireflyK is above 0.
            if (pc.varianceMode == 1 || (pc.varianceMode == 2 && first) || pc.fireflyK > 0.0f) {
                float sum = 0.0f;
                float squares = 0.0f;
                float count = 0.0f;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        // The centre itself passes this test, so count is at least 1 and the
                        // divisions below are defined.
                        if (!inside(x + dx, y + dy) || !surface(x + dx, y + dy)) {
                            continue;
                        }
                        const float l = glm::dot(glm::vec3(in(x + dx, y + dy)), kLuma);
                        sum += l;
                        squares += l * l;
                        count += 1.0f;
                    }
                }
                const float mean = sum / count;
                // Rounding can push the difference slightly below zero for a flat neighbourhood,
                // and the square root would then give NaN.
                const float variance = std::max(squares / count - mean * mean, 0.0f);
                // The centre is part of its own statistics. Among nine values a lone outlier lies
                // at most sqrt(8), about 2.83, deviations above the mean, so with K = 2 it can be
                // held and with K = 3 it cannot. The luminance floor keeps the division below away
                // from zero.
                if (pc.fireflyK > 0.0f && centreLuma > 1e-4f) {
                    const float limit = mean + pc.fireflyK * std::sqrt(variance);
                    if (centreLuma > limit) {
                        // Scaling the three channels by one factor lowers the luminance to the
                        // limit and keeps the hue. The luminance is taken again because the tap
                        // weights are measured from it.
                        centre *= limit / centreLuma;
                        centreLuma = glm::dot(centre, kLuma);
                    }
                }
                // In mode 0 the variance served the firefly limit alone and must not reach the
                // weights.
                if (pc.varianceMode != 0) {
                    centreVariance = variance;
                }
            }
            // Comes after the block above, so with a firefly limit in a later pass of mode 2 the
            // carried variance still replaces the one just measured.
            if (carried) {
                centreVariance = std::max(centreIn.a, 0.0f);
            }
            // Sets how fast a luminance difference loses weight. A variance of 0.01 gives 1 / (0.8
            // + 0.001), about 1.25, which tolerates noise. A variance of 0 gives 1000, so a
            // difference of 0.01 is already weighted by e^-10. The 0.001 prevents a division by
            // zero.
            const float scale = pc.varianceMode == 0 ? 4.0f : 1.0f / (8.0f * std::sqrt(centreVariance) + 0.001f);
            glm::vec3 sumColour(0.0f);
            float sumWeight = 0.0f;
            float sumVariance = 0.0f;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const int qx = x + dx * pc.stepSize;
                    const int qy = y + dy * pc.stepSize;
                    if (!inside(qx, qy) || !surface(qx, qy)) {
                        continue;
                    }
                    const bool isCentre = dx == 0 && dy == 0;
                    // The held colour applies to the centre tap alone; neighbours are read as they
                    // came in, even if they are fireflies themselves.
                    const glm::vec4 tap = isCentre ? glm::vec4(centre, centreVariance) : in(qx, qy);
                    const glm::vec3 n = glm::normalize(glm::vec3(normalAt(qx, qy)) * 2.0f - 1.0f);
                    // Depth difference to be expected at this tap if the surface goes on as a
                    // plane. A tap on that plane gets e^-0.5 at worst, while a jump across an edge
                    // is many times larger than expected and falls to almost nothing.
                    const float expected = std::abs(slope[0] * static_cast<float>(dx * pc.stepSize) +
                                                    slope[1] * static_cast<float>(dy * pc.stepSize));
                    const float depthWeight =
                        std::exp(-std::abs(depthAt(qx, qy) - centreDepth) / (2.0f * expected + 1e-6f));
                    // Equal normals keep full weight. At 30 degrees apart the power of 32 leaves
                    // about 1 percent, and at 90 degrees nothing. For the centre tap these factors
                    // are about 1, which leaves its kernel share of 0.375 x 0.375, about 0.14.
                    const float w = kernel[dx + 2] * kernel[dy + 2] *
                                    std::pow(std::max(glm::dot(centreNormal, n), 0.0f), 32.0f) * depthWeight *
                                    std::exp(-std::abs(centreLuma - glm::dot(glm::vec3(tap), kLuma)) * scale);
                    sumColour += glm::vec3(tap) * w;
                    sumWeight += w;
                    if (carried) {
                        // The variance of a weighted mean takes squared weights, and the division
                        // by the squared weight sum follows at the end. Two equal taps of variance
                        // v give 2v / 4, half of v.
                        sumVariance += w * w * (isCentre ? centreVariance : std::max(tap.a, 0.0f));
                    }
                }
            }
            const glm::vec3 filtered = sumWeight > 1e-5f ? sumColour / sumWeight : centre;
            const glm::vec3 raw(Float(inputs.raw[Index(x, y)]));
            const float blend = std::clamp(pc.blend, 0.0f, 1.0f);
            // At full blend the raw colour is returned directly, not through the mix, so it comes
            // back bit for bit whatever the filtered colour is.
            const glm::vec3 result = blend >= 1.0f ? raw : glm::mix(filtered, raw, blend);
            float alpha = 1.0f;
            // Alpha carries a variance just between passes of mode 2. The first one hands on the 3
            // x 3 variance it measured, later ones the variance that remains after their
            // averaging; elsewhere alpha is 1.
            if (pc.varianceMode == 2 && pc.lastPass == 0) {
                alpha = first ? centreVariance
                              : (sumWeight > 1e-5f ? sumVariance / (sumWeight * sumWeight) : centreVariance);
            }
            out[Index(x, y)] = glm::vec4(result, alpha);
        }
    }
    return out;
}

// Holds what does not depend on the inputs: the descriptor layout, the shader, its pipeline and
// the sampler. SetUp builds them after the base class has made the device, and TearDown destroys
// the raw handles before the base class goes on.
class DenoiseShaderTest : public SyncValidatedDeviceTest {
protected:
    void SetUp() override {
        SyncValidatedDeviceTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the code below would use a device that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        const VkDevice vk = device->GetDevice();
        // Bindings are the pass input, the output, the normals, the raw average and the depth, in
        // that order. The types and the order must agree with the shader and with the descriptor
        // infos in Run.
        const VkDescriptorSetLayoutBinding bindings[] = {
            {0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
            {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
            {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
            {3, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
            {4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        };
        VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        layoutInfo.bindingCount = 5;
        layoutInfo.pBindings = bindings;
        ASSERT_EQ(vkCreateDescriptorSetLayout(vk, &layoutInfo, nullptr, &setLayout), VK_SUCCESS);
        const std::span<const std::uint32_t> code = vulkan::FindEmbeddedShader("pt_denoise.comp");
        ASSERT_FALSE(code.empty());
        // The code is a span of 32-bit words, and the size is passed in bytes.
        shader = device->CreateShaderModule(ShaderStage::Compute, code.data(), code.size_bytes());
        ASSERT_TRUE(shader && pipeline.Initialize(device.get(), shader.get(), {setLayout}, sizeof(PTDenoisePush)));
        sampler = CreateLinearClampSampler(vk);
        ASSERT_NE(sampler, VK_NULL_HANDLE);
    }
    void TearDown() override {
        // The device can be missing after a failed SetUp. The handles themselves may be null,
        // which the Vulkan destroy calls accept.
        if (device) {
            device->WaitIdle();
            const VkDevice vk = device->GetDevice();
            vkDestroySampler(vk, sampler, nullptr);
            vkDestroyDescriptorSetLayout(vk, setLayout, nullptr);
        }
        SyncValidatedDeviceTest::TearDown();
    }

    // Every image gets transfer-destination usage because the inputs are filled by buffer copies.
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    OwnedImage MakeImage(VkFormat format, VkImageUsageFlags usage) {
        OwnedImageDesc desc;
        desc.format = format;
        desc.extent = {kWidth, kHeight, 1};
        desc.usage = usage | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        OwnedImage image = CreateOwnedImage(*device, desc);
        EXPECT_NE(image.view, VK_NULL_HANDLE);
        return image;
    }

    // One pass over the inputs; the output as half floats.
    std::vector<std::array<std::uint16_t, 4>> Run(const Inputs& inputs, const PTDenoisePush& push) {
        const VkDevice vk = device->GetDevice();
        constexpr VkFormat kHalf = VK_FORMAT_R16G16B16A16_SFLOAT;
        OwnedImage in = MakeImage(kHalf, VK_IMAGE_USAGE_STORAGE_BIT);
        OwnedImage raw = MakeImage(kHalf, VK_IMAGE_USAGE_STORAGE_BIT);
        OwnedImage out = MakeImage(kHalf, VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
        OwnedImage normal = MakeImage(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT);
        OwnedImage depth = MakeImage(VK_FORMAT_R32_SFLOAT, VK_IMAGE_USAGE_SAMPLED_BIT);
        // Four channels of two bytes make 8 bytes per texel. The normals and the depth take 4
        // bytes per texel, as four bytes or as one float.
        const std::size_t halfBytes = kPixels * 8;
        auto inBuffer = device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly, halfBytes, inputs.in.data());
        auto rawBuffer =
            device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly, halfBytes, inputs.raw.data());
        auto normalBuffer =
            device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly, kPixels * 4, inputs.normal.data());
        auto depthBuffer =
            device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly, kPixels * 4, inputs.depth.data());
        auto readback = device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly, halfBytes, nullptr);
        EXPECT_TRUE(inBuffer && rawBuffer && normalBuffer && depthBuffer && readback);

        const auto [pool, set] = AllocateSingleSet(
            vk, setLayout, {{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 3}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2}});
        // Indexed by binding number. The layouts named here must be the ones the images are in
        // when the shader runs, so they match the transitions recorded below.
        const VkDescriptorImageInfo infos[5] = {
            {VK_NULL_HANDLE, in.view, VK_IMAGE_LAYOUT_GENERAL},
            {VK_NULL_HANDLE, out.view, VK_IMAGE_LAYOUT_GENERAL},
            {sampler, normal.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
            {VK_NULL_HANDLE, raw.view, VK_IMAGE_LAYOUT_GENERAL},
            {sampler, depth.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        };
        VkWriteDescriptorSet writes[5]{};
        for (std::uint32_t b = 0; b < 5; ++b) {
            writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[b].dstSet = set;
            writes[b].dstBinding = b;
            writes[b].descriptorCount = 1;
            writes[b].descriptorType =
                b == 2 || b == 4 ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
            writes[b].pImageInfo = &infos[b];
        }
        vkUpdateDescriptorSets(vk, 5, writes, 0, nullptr);

        // The zeroed row length and image height mean tightly packed rows, as in the vectors. One
        // region serves the uploads and the readback because the images share one size.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {kWidth, kHeight, 1};
        {
            // The braces end the submission object before the images it refers to are destroyed.
            vulkan::OneTimeSubmit oneShot(*device);
            const VkCommandBuffer cmd = oneShot.Get();
            // Moves an image from undefined to transfer destination, fills it, and moves it on to
            // the layout the shader expects. The second barrier makes the compute stage wait for
            // the copy; without it the shader could read texels not yet written.
            const auto upload = [&](const OwnedImage& image, const vulkan::VulkanBuffer& buffer, VkImageLayout to) {
                const ImageLayoutTransition transition(image.image, cmd);
                transition.Record(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                  VK_PIPELINE_STAGE_TRANSFER_BIT);
                vkCmdCopyBufferToImage(cmd, buffer.GetHandle(), image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                       &region);
                transition.Record(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, to, VK_ACCESS_TRANSFER_WRITE_BIT,
                                  VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            };
            upload(in, *inBuffer, VK_IMAGE_LAYOUT_GENERAL);
            upload(raw, *rawBuffer, VK_IMAGE_LAYOUT_GENERAL);
            upload(normal, *normalBuffer, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            upload(depth, *depthBuffer, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            const ImageLayoutTransition outTransition(out.image, cmd);
            // The old content may be dropped because the pass writes every pixel.
            outTransition.Record(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0, VK_ACCESS_SHADER_WRITE_BIT,
                                 VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetPipeline());
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetLayout(), 0, 1, &set, 0, nullptr);
            vkCmdPushConstants(cmd, pipeline.GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
            // Rounds up to whole groups of 8 x 8: 19 x 13 pixels need 3 x 2 groups, and a plain
            // division would leave the right and bottom edges unwritten.
            vkCmdDispatch(cmd, (kWidth + 7) / 8, (kHeight + 7) / 8, 1);
            // Makes the shader's writes visible to the copy that follows and puts the image into
            // the layout that copy names.
            outTransition.Record(VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                 VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            vkCmdCopyImageToBuffer(cmd, out.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback->GetHandle(), 1,
                                   &region);
            // The results can be read and the resources destroyed after this, since the GPU is
            // then done with them.
            oneShot.SubmitAndWait();
        }
        std::vector<std::array<std::uint16_t, 4>> result(kPixels);
        EXPECT_TRUE(readback->ReadbackData(result.data(), halfBytes, 0));
        // Destroying the pool also frees the descriptor set taken from it.
        vkDestroyDescriptorPool(vk, pool, nullptr);
        for (OwnedImage* image : {&in, &raw, &out, &normal, &depth}) {
            DestroyOwnedImage(vk, *image);
        }
        return result;
    }

    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> shader;
    vulkan::VulkanComputePipeline pipeline;
    VkSampler sampler = VK_NULL_HANDLE;
};

// The defaults switch the firefly limit off, return the purely filtered colour and mark a pass
// that is not the last.
PTDenoisePush Pass(int stepSize, int varianceMode, float fireflyK = 0.0f, float blend = 0.0f, bool last = false) {
    PTDenoisePush push;
    push.size = glm::ivec2(kWidth, kHeight);
    push.stepSize = stepSize;
    push.varianceMode = varianceMode;
    push.fireflyK = fireflyK;
    push.blend = blend;
    push.lastPass = last ? 1 : 0;
    return push;
}

// A noisy average over three facing directions with a few sky pixels; the
// alpha carries a variance for the passes that read one.
Inputs NoisyScene(unsigned seed) {
    // The same seed repeats the same picture. A standard library with another distribution would
    // give other noise, which does no harm because expected values are computed from these very
    // inputs.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Inputs inputs;
    const glm::vec3 normals[] = {{0, 1, 0}, {1, 0.2f, 0}, {0.3f, 0.5f, -1}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The jump in brightness between the left and right parts gives the luminance weight
            // an edge to keep.
            const glm::vec3 base = x < kWidth / 2 ? glm::vec3(0.6f, 0.5f, 0.4f) : glm::vec3(2.0f, 1.5f, 1.0f);
            const glm::vec4 colour(base * (0.5f + unit(random)), 0.05f * unit(random));
            inputs.in[Index(x, y)] = Half(colour);
            inputs.raw[Index(x, y)] = Half(glm::vec4(base, 1.0f));
            // Marks one pixel in eleven along a row and shifts the pattern by two per row, so many
            // surface pixels have sky among their taps.
            const bool sky = (x + 2 * y) % 11 == 0;
            // Facing changes in patches of 5 x 4 pixels, whose borders do not line up with the
            // brightness edge or the step in depth.
            inputs.normal[Index(x, y)] = NormalBytes(normals[(x / 5 + y / 4) % 3], !sky);
            // Two tilted planes, the far one from row 7 on.
            inputs.depth[Index(x, y)] = (y < 7 ? 0.4f : 0.7f) + 0.002f * x + 0.001f * y;
        }
    }
    // One firefly.
    inputs.in[Index(9, 6)] = Half(glm::vec4(60.0f, 55.0f, 50.0f, 0.0f));
    return inputs;
}

// Allows 0.3 percent of the expected value plus 0.0002, so 2.0 may be off by 0.0062. The condition
// is written as a negated less-or-equal, which makes a NaN fail. The loop over pixels ends once
// six channels are wrong, to keep the report short.
void ExpectNear(const std::vector<std::array<std::uint16_t, 4>>& gpu, const std::vector<glm::vec4>& cpu,
                const std::string& what) {
    int wrong = 0;
    for (std::size_t i = 0; i < kPixels && wrong < 6; ++i) {
        const glm::vec4 g = Float(gpu[i]);
        for (int c = 0; c < 4; ++c) {
            // Half floats keep 11 significant bits; exp and pow on the device
            // are not the host's to the last bit.
            if (!(std::abs(g[c] - cpu[i][c]) <= 3e-3f * std::abs(cpu[i][c]) + 2e-4f)) {
                ADD_FAILURE() << what << " pixel " << i % kWidth << "," << i / kWidth << " channel " << c << ": "
                              << g[c] << " vs " << cpu[i][c];
                ++wrong;
            }
        }
    }
}

// Every mode, stride, firefly setting and blend against the CPU pass.
TEST_F(DenoiseShaderTest, MatchesTheCpuPass) {
    const Inputs inputs = NoisyScene(7);
    // The rows are single passes over the same picture, not a chain. A second or last pass of mode
    // 2 therefore reads the made-up alpha of the scene as its carried variance.
    const struct {
        const char* name;
        PTDenoisePush push;
    } cases[] = {
        {"mode 0, stride 1", Pass(1, 0)},
        {"mode 0, stride 4, blend", Pass(4, 0, 0.0f, 0.3f, true)},
        {"mode 1, stride 2", Pass(2, 1)},
        {"mode 1, stride 4, last", Pass(4, 1, 0.0f, 0.1f, true)},
        {"mode 2, first pass", Pass(1, 2)},
        {"mode 2, second pass", Pass(2, 2)},
        {"mode 2, last pass", Pass(4, 2, 0.0f, 0.0f, true)},
        {"firefly 2, mode 0", Pass(1, 0, 2.0f)},
        {"firefly 1.5, mode 2 second", Pass(2, 2, 1.5f)},
    };
    for (const auto& c : cases) {
        ExpectNear(Run(inputs, c.push), CpuPass(inputs, c.push), c.name);
    }
}

// Sky pixels pass through unchanged (alpha 1) in every mode, and at counter
// 255 the last pass hands back the raw average bit for bit.
TEST_F(DenoiseShaderTest, SkyPassesThroughAndTheConvergedAverageComesBack) {
    const Inputs inputs = NoisyScene(11);
    RendererSettings settings;
    settings.ptAccumulatedFrames = 254;
    // Pins the boundary: with 254 frames the filter still has a share in the result, with 255 it
    // has none.
    EXPECT_LT(MakePTDenoisePasses(settings, kWidth, kHeight)[2].blend, 1.0f);
    settings.ptAccumulatedFrames = 255;
    const auto passes = MakePTDenoisePasses(settings, kWidth, kHeight);
    EXPECT_EQ(passes[2].blend, 1.0f);
    // The first two pushes are not last passes and check the sky alone; the third checks the
    // surface pixels too.
    for (const PTDenoisePush& push : {Pass(1, 2, 3.0f), Pass(2, 1), passes[2]}) {
        const auto gpu = Run(inputs, push);
        for (std::size_t i = 0; i < kPixels; ++i) {
            const bool sky = inputs.normal[i][3] == 0;
            // Compares the packed bits, so even a rounding difference in the last place would
            // fail.
            const std::array<std::uint16_t, 4>& expected = sky ? inputs.in[i] : inputs.raw[i];
            if (!sky && push.lastPass == 0) {
                continue;
            }
            EXPECT_EQ(gpu[i][0], expected[0]) << i;
            EXPECT_EQ(gpu[i][1], expected[1]) << i;
            EXPECT_EQ(gpu[i][2], expected[2]) << i;
            EXPECT_EQ(gpu[i][3], glm::packHalf1x16(1.0f)) << i;
        }
    }
}

// A near surface over a far one, both facing up (a crate's top and the floor
// behind it): the normals cannot tell them apart, the depth step can, and no
// pass blends the two across the edge.
TEST_F(DenoiseShaderTest, ADepthStepKeepsSurfacesOfOneFacingApart) {
    Inputs inputs;
    const glm::vec4 nearColour(2.0f, 2.0f, 2.0f, 0.0f);
    const glm::vec4 farColour(1.0f, 1.0f, 1.0f, 0.0f);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The last far row has depth 0.9025 and the first near row 0.303. With a slope of
            // 0.0005 per row the expected change is far smaller than this step of about 0.6, so
            // the depth weight across the edge is practically zero.
            const bool near = y >= 6;
            inputs.in[Index(x, y)] = Half(near ? nearColour : farColour);
            inputs.raw[Index(x, y)] = inputs.in[Index(x, y)];
            inputs.normal[Index(x, y)] = NormalBytes({0.0f, 1.0f, 0.0f});
            inputs.depth[Index(x, y)] = (near ? 0.3f : 0.9f) + 0.0005f * y;
        }
    }
    // Steps of 1, 2 and 4 reach up to 8 rows, so the edge is tested from further away than the
    // direct neighbours.
    for (const PTDenoisePush& push : {Pass(1, 0), Pass(2, 0), Pass(4, 0)}) {
        const auto gpu = Run(inputs, push);
        ExpectNear(gpu, CpuPass(inputs, push), "depth step");
        // The rows on either side of the edge keep their own colour.
        for (int x = 0; x < kWidth; ++x) {
            EXPECT_NEAR(Float(gpu[Index(x, 5)]).r, farColour.r, 0.02f) << x;
            EXPECT_NEAR(Float(gpu[Index(x, 6)]).r, nearColour.r, 0.02f) << x;
        }
    }
}

// A constant picture over one flat normal is a fixed point of every pass.
TEST_F(DenoiseShaderTest, ConstantPictureStaysConstant) {
    Inputs inputs;
    const glm::vec4 colour(0.8f, 0.6f, 0.3f, 0.0f);
    for (std::size_t i = 0; i < kPixels; ++i) {
        inputs.in[i] = Half(colour);
        // A raw average far from the picture would show at once if a pass with blend 0 let any of
        // it through.
        inputs.raw[i] = Half(glm::vec4(5.0f));
        inputs.normal[i] = NormalBytes({0.2f, 1.0f, 0.1f});
    }
    // In the last case the variance is zero and the firefly limit equals the mean, so holding the
    // centre may change it by rounding at most.
    for (const PTDenoisePush& push : {Pass(1, 0), Pass(2, 1), Pass(4, 2), Pass(1, 0, 2.0f)}) {
        const auto gpu = Run(inputs, push);
        for (std::size_t i = 0; i < kPixels; ++i) {
            const glm::vec4 g = Float(gpu[i]);
            ASSERT_NEAR(g.r, colour.r, 1e-3f) << i;
            ASSERT_NEAR(g.g, colour.g, 1e-3f) << i;
            ASSERT_NEAR(g.b, colour.b, 1e-3f) << i;
        }
    }
}

// Mode 1 takes the 3 x 3 variance of its own input in every pass, whatever
// the alpha says; mode 2 reads the alpha after its first pass, writes the
// propagated variance there until the last pass writes 1.
TEST_F(DenoiseShaderTest, VarianceModes) {
    Inputs inputs = NoisyScene(3);
    Inputs loud = inputs;
    for (std::size_t i = 0; i < kPixels; ++i) {
        glm::vec4 v = Float(loud.in[i]);
        v.a = 40.0f;  // a carried variance far above the picture's own
        loud.in[i] = Half(v);
    }
    // Compares the packed colour channels and leaves out alpha, the channel in which the two
    // inputs differ.
    const auto sameAlphaBlind = [](const auto& a, const auto& b) {
        for (std::size_t i = 0; i < kPixels; ++i) {
            for (int c = 0; c < 3; ++c) {
                if (a[i][c] != b[i][c]) {
                    return false;
                }
            }
        }
        return true;
    };
    EXPECT_TRUE(sameAlphaBlind(Run(inputs, Pass(2, 1)), Run(loud, Pass(2, 1))));
    // The loud alpha gives a luminance scale of about 0.02. The scene's own alpha is at most 0.05
    // and gives at least 0.56, so the two pictures must differ.
    EXPECT_FALSE(sameAlphaBlind(Run(inputs, Pass(2, 2)), Run(loud, Pass(2, 2))));
    ExpectNear(Run(loud, Pass(2, 2)), CpuPass(loud, Pass(2, 2)), "mode 2 reading a loud alpha");

    const auto first = Run(inputs, Pass(1, 2));
    const std::vector<glm::vec4> cpuFirst = CpuPass(inputs, Pass(1, 2));
    bool someVariance = false;
    for (std::size_t i = 0; i < kPixels; ++i) {
        someVariance = someVariance || Float(first[i]).a > 0.01f;
        // Sky pixels carry alpha 1, not a variance, and are left out here.
        if (inputs.normal[i][3] != 0) {
            EXPECT_NEAR(Float(first[i]).a, cpuFirst[i].a, 3e-3f * cpuFirst[i].a + 2e-4f) << i;
        }
    }
    EXPECT_TRUE(someVariance);
    for (const auto& texel : Run(inputs, Pass(4, 2, 0.0f, 0.0f, true))) {
        EXPECT_EQ(texel[3], glm::packHalf1x16(1.0f));
    }
}

// A firefly above mean + K sigma of its 3 x 3 neighbourhood is scaled down to
// exactly that luminance; one below is left alone. The neighbours face
// another way, so the kernel keeps only the centre tap and the output is the
// (possibly held) centre colour.
TEST_F(DenoiseShaderTest, FireflyClamp) {
    const glm::vec3 neighbours[] = {{0.5f, 0.5f, 0.5f}, {0.7f, 0.6f, 0.5f}, {0.4f, 0.5f, 0.3f},
                                    {0.6f, 0.4f, 0.5f}, {0.5f, 0.7f, 0.6f}, {0.3f, 0.4f, 0.4f},
                                    {0.6f, 0.6f, 0.6f}, {0.5f, 0.4f, 0.6f}};
    const struct {
        const char* name;
        glm::vec3 centre;
        bool held;
    } cases[] = {{"bright", {30.0f, 25.0f, 20.0f}, true}, {"ordinary", {0.55f, 0.5f, 0.5f}, false}};
    constexpr float kK = 2.0f;
    for (const auto& c : cases) {
        Inputs inputs;
        for (std::size_t i = 0; i < kPixels; ++i) {
            inputs.in[i] = Half(glm::vec4(0.5f));
            // With a black raw average, any share of it in the output would darken the centre and
            // fail the comparisons.
            inputs.raw[i] = Half(glm::vec4(0.0f));
            inputs.normal[i] = NormalBytes({1, 0, 0});
        }
        const int cx = 8;
        const int cy = 6;
        int k = 0;
        std::vector<float> lumas;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                // The index moves on for neighbours alone, so the eight colours fill the ring in
                // row order around the centre.
                const glm::vec3 colour = dx == 0 && dy == 0 ? c.centre : neighbours[k++];
                inputs.in[Index(cx + dx, cy + dy)] = Half(glm::vec4(colour, 0.0f));
                // Taken from the packed value, so the limit computed here rests on the same
                // rounding as the shader's.
                lumas.push_back(glm::dot(glm::vec3(Float(inputs.in[Index(cx + dx, cy + dy)])), kLuma));
            }
        }
        // Set after the fill. The centre now stands at right angles to its surroundings, and the
        // power of 32 reduces their weights to practically nothing.
        inputs.normal[Index(cx, cy)] = NormalBytes({0, 1, 0});
        float mean = 0.0f;
        float squares = 0.0f;
        for (const float l : lumas) {
            mean += l / 9.0f;
            squares += l * l / 9.0f;
        }
        // The centre counts among the nine values. For the bright case its luminance of about 25.7
        // lifts the mean to 3.3 and the deviation to 7.9, so the limit is about 19.1. In the
        // ordinary case 0.51 stays below a limit of about 0.68.
        const float limit = mean + kK * std::sqrt(std::max(squares - mean * mean, 0.0f));
        const glm::vec3 centreIn(Float(inputs.in[Index(cx, cy)]));
        const glm::vec3 out(Float(Run(inputs, Pass(1, 0, kK))[Index(cx, cy)]));
        if (c.held) {
            // Checks the premise first, so a changed colour table cannot turn the case into one
            // where nothing has to be held.
            ASSERT_GT(glm::dot(centreIn, kLuma), limit);
            EXPECT_NEAR(glm::dot(out, kLuma), limit, 2e-3f * limit) << c.name;
            EXPECT_NEAR(out.r / out.b, centreIn.r / centreIn.b, 2e-3f) << c.name;  // the hue stays
        } else {
            ASSERT_LT(glm::dot(centreIn, kLuma), limit);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(out[ch], centreIn[ch], 1e-3f * centreIn[ch]) << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace kavo::test
