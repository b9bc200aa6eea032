// The environment CDF compute shader on its own, on lavapipe with the
// validation layer and its synchronization checks: fed a synthetic 64 x 32
// sky (so each texel centre reads exactly one sky texel) it must write the
// same conditional CDF, luminance, marginal CDF and grand total as a CPU
// computation of the same rules, up to half-float rounding.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/packing.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/owned_image.h"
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

// Width and height are shared by the sky image, the CDF image, the CPU reference and the checks,
// which all index texels as y * kWidth + x. Sky and CDF must stay the same size, or a CDF texel
// centre would no longer fall on one sky texel centre.
constexpr int kWidth = 64;
constexpr int kHeight = 32;

// One test case: the name only labels failures, and texel gives the RGBA radiance at a column and
// row.
struct Sky {
    const char* name;
    std::function<glm::vec4(int x, int y)> texel;
};

// The rules of the CDF, computed in double.
std::vector<glm::dvec4> ReferenceCdf(const std::vector<glm::vec4>& sky) {
    // Channels follow the shader's output: r is the conditional CDF within the row, g the
    // luminance, b the marginal CDF over rows and a the grand total.
    std::vector<glm::dvec4> out(sky.size());
    std::vector<double> rowTotal(kHeight, 0.0);
    double grand = 0.0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const glm::vec4& c = sky[static_cast<std::size_t>(y * kWidth + x)];
            // The 0.0001 floor keeps black texels positive; alpha plays no part. The bright texel
            // of 50 gives 50.0001, since the three weights add up to 1.
            const double l = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b + 0.0001;
            out[static_cast<std::size_t>(y * kWidth + x)].g = l;
            rowTotal[static_cast<std::size_t>(y)] += l;
        }
        grand += rowTotal[static_cast<std::size_t>(y)];
        // A second pass over the row is needed because each entry is divided by the finished row
        // total. Sums include the current texel, so the row ends at 1: in a black row the total is
        // 0.0064 and the entries run 1/64, 2/64 up to 64/64.
        double running = 0.0;
        for (int x = 0; x < kWidth; ++x) {
            glm::dvec4& t = out[static_cast<std::size_t>(y * kWidth + x)];
            running += t.g;
            t.r = running / std::max(rowTotal[static_cast<std::size_t>(y)], 1e-8);
        }
    }
    // The marginal needs the grand total, so it waits until all rows are summed. It also includes
    // its own row and is repeated across it: for a black sky the total is 0.2048, row 0 holds 1/32
    // and row 31 holds 1.
    double marginal = 0.0;
    for (int y = 0; y < kHeight; ++y) {
        marginal += rowTotal[static_cast<std::size_t>(y)];
        for (int x = 0; x < kWidth; ++x) {
            out[static_cast<std::size_t>(y * kWidth + x)].b = marginal / std::max(grand, 1e-8);
            out[static_cast<std::size_t>(y * kWidth + x)].a = grand;
        }
    }
    return out;
}

class EnvCdfShaderTest : public SyncValidatedDeviceTest {
protected:
    // Runs the shader once over the sky and returns the CDF texels.
    std::vector<glm::vec4> Run(const std::vector<glm::vec4>& sky) {
        const VkDevice vkDevice = device->GetDevice();
        OwnedImageDesc skyDesc;
        // Full floats match the memory layout of glm::vec4, so the texels upload without
        // conversion and the half-float CDF image is the only place where precision is reduced.
        skyDesc.format = VK_FORMAT_R32G32B32A32_SFLOAT;
        skyDesc.extent = {kWidth, kHeight, 1};
        skyDesc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        OwnedImage skyImage = CreateOwnedImage(*device, skyDesc);
        OwnedImageDesc cdfDesc;
        cdfDesc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
        cdfDesc.extent = {kWidth, kHeight, 1};
        cdfDesc.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
        OwnedImage cdfImage = CreateOwnedImage(*device, cdfDesc);
        // EXPECT is used throughout this helper because the ASSERT macros return without a value,
        // which does not compile in a function that returns a vector.
        EXPECT_NE(skyImage.view, VK_NULL_HANDLE);
        EXPECT_NE(cdfImage.view, VK_NULL_HANDLE);
        auto upload = device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly, sky.size() * sizeof(glm::vec4),
                                           sky.data());
        // Eight bytes per texel, four 16-bit halves, so 64 * 32 * 8 = 16384 bytes.
        const std::size_t cdfBytes = static_cast<std::size_t>(kWidth) * kHeight * 8;
        auto readback = device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly, cdfBytes, nullptr);
        EXPECT_TRUE(upload && readback);

        const VkSampler sampler = CreateLinearClampSampler(vkDevice);
        const VkDescriptorSetLayoutBinding bindings[] = {
            {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
            {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        };
        VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        layoutInfo.bindingCount = 2;
        layoutInfo.pBindings = bindings;
        VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
        vkCreateDescriptorSetLayout(vkDevice, &layoutInfo, nullptr, &setLayout);
        const auto [pool, set] =
            AllocateSingleSet(vkDevice, setLayout,
                              {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}});
        // The layouts named here must be the ones the images are in at the dispatch; the barriers
        // recorded below put them there.
        const VkDescriptorImageInfo skyInfo{sampler, skyImage.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkDescriptorImageInfo cdfInfo{VK_NULL_HANDLE, cdfImage.view, VK_IMAGE_LAYOUT_GENERAL};
        VkWriteDescriptorSet writes[2]{};
        for (std::uint32_t b = 0; b < 2; ++b) {
            writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[b].dstSet = set;
            writes[b].dstBinding = b;
            writes[b].descriptorCount = 1;
        }
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[0].pImageInfo = &skyInfo;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        writes[1].pImageInfo = &cdfInfo;
        vkUpdateDescriptorSets(vkDevice, 2, writes, 0, nullptr);

        const std::span<const std::uint32_t> code = vulkan::FindEmbeddedShader("pt_env_cdf.comp");
        // The lookup result is checked for emptiness before the module is built from it; the
        // module takes its size in bytes, not in 32-bit words.
        EXPECT_FALSE(code.empty());
        auto shader = device->CreateShaderModule(ShaderStage::Compute, code.data(), code.size_bytes());
        vulkan::VulkanComputePipeline pipeline;
        EXPECT_TRUE(shader && pipeline.Initialize(device.get(), shader.get(), {setLayout}));

        {
            // The recorder lives in its own scope, so it is gone before the readback and before
            // the images and descriptors are destroyed.
            vulkan::OneTimeSubmit oneShot(*device);
            const VkCommandBuffer cmd = oneShot.Get();
            const ImageLayoutTransition skyTransition(skyImage.image, cmd);
            const ImageLayoutTransition cdfTransition(cdfImage.image, cmd);
            // Starting from UNDEFINED discards the old contents, which is fine because the copy
            // overwrites the whole image. Nothing earlier has to be waited for, hence the zero
            // source access.
            skyTransition.Record(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                                 VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                 VK_PIPELINE_STAGE_TRANSFER_BIT);
            // The zeroed row length and image height mean tightly packed rows, so the same region
            // serves both the upload of 16-byte texels and the later copy of 8-byte texels.
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {kWidth, kHeight, 1};
            vkCmdCopyBufferToImage(cmd, upload->GetHandle(), skyImage.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                   &region);
            // Makes the copied texels visible to the compute shader's sampling; without it the
            // dispatch could read before the copy has finished, which the synchronization checks
            // would report.
            skyTransition.Record(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                 VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            // Storage images are accessed in GENERAL. The old contents are discarded, so the
            // shader has to write every texel the test later compares.
            cdfTransition.Record(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0,
                                 VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                                 VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetPipeline());
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetLayout(), 0, 1, &set, 0,
                                    nullptr);
            // A single workgroup is dispatched for the whole image, so all 2048 texels and the
            // sums over them have to come out of that one group.
            vkCmdDispatch(cmd, 1, 1, 1);
            // The shader's writes must be finished and visible before the copy reads them.
            cdfTransition.Record(VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                 VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            vkCmdCopyImageToBuffer(cmd, cdfImage.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback->GetHandle(), 1,
                                   &region);
            // Waits for the GPU, so the buffer holds the results when it is read and nothing
            // destroyed below is still in use.
            oneShot.SubmitAndWait();
        }
        std::vector<std::uint16_t> halfs(static_cast<std::size_t>(kWidth) * kHeight * 4);
        EXPECT_TRUE(readback->ReadbackData(halfs.data(), cdfBytes, 0));
        std::vector<glm::vec4> cdf(static_cast<std::size_t>(kWidth) * kHeight);
        // Widens the halves to floats, four per texel: texel 65, at column 1 of row 1, comes from
        // halves 260 to 263.
        for (std::size_t i = 0; i < cdf.size(); ++i) {
            for (int c = 0; c < 4; ++c) {
                cdf[i][c] = glm::unpackHalf1x16(halfs[i * 4 + static_cast<std::size_t>(c)]);
            }
        }
        // Destroying the pool also frees the set allocated from it. Each call builds and destroys
        // its own objects, so the skies share no state.
        vkDestroyDescriptorPool(vkDevice, pool, nullptr);
        vkDestroyDescriptorSetLayout(vkDevice, setLayout, nullptr);
        vkDestroySampler(vkDevice, sampler, nullptr);
        DestroyOwnedImage(vkDevice, skyImage);
        DestroyOwnedImage(vkDevice, cdfImage);
        return cdf;
    }
};

// A gradient, a single bright texel and an all-black sky; the black one
// still has every luminance at 0.0001 and a positive total, so sampling
// never divides by zero.
TEST_F(EnvCdfShaderTest, MatchesTheCpuComputation) {
    const Sky skies[] = {
        {"gradient",
         [](int x, int y) {
             return glm::vec4(0.02f * static_cast<float>(x), 0.05f * static_cast<float>(y), 0.3f, 1.0f);
         }},
        {"one bright texel", [](int x, int y) { return x == 40 && y == 20 ? glm::vec4(50.0f) : glm::vec4(0.0f); }},
        {"black", [](int, int) { return glm::vec4(0.0f); }},
    };
    for (const Sky& sky : skies) {
        std::vector<glm::vec4> texels;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Rows form the outer loop, which gives the y * kWidth + x order that both the
                // upload and the reference rely on.
                texels.push_back(sky.texel(x, y));
            }
        }
        const std::vector<glm::vec4> gpu = Run(texels);
        const std::vector<glm::dvec4> cpu = ReferenceCdf(texels);
        // Stops the test on a size mismatch, because the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(gpu.size(), cpu.size());
        int wrong = 0;
        // Limits the output when much is wrong. The count is tested once per texel, so the last
        // texel may push it past 8, up to 11.
        for (std::size_t i = 0; i < gpu.size() && wrong < 8; ++i) {
            for (int c = 0; c < 4; ++c) {
                const double expected = cpu[i][c];
                // Half floats keep 11 significant bits.
                if (std::abs(gpu[i][c] - expected) > 2e-3 * std::abs(expected) + 1e-7) {
                    ADD_FAILURE() << sky.name << " texel " << i % kWidth << "," << i / kWidth << " channel " << c
                                  << ": " << gpu[i][c] << " vs " << expected;
                    ++wrong;
                }
            }
        }
        // The sampling guards: every luminance and the total positive, the
        // last conditional and the last marginal 1.
        for (const glm::vec4& t : gpu) {
            ASSERT_GT(t.g, 0.0f) << sky.name;
            ASSERT_GT(t.a, 0.0f) << sky.name;
        }
        // The last texel of the image carries the marginal of the last row; the next check takes
        // the last column of row 0 for the conditional. Near 1 the half-float spacing is about
        // 0.0005, within the 0.001 allowed.
        EXPECT_NEAR(gpu[kWidth * kHeight - 1].b, 1.0f, 1e-3f) << sky.name;
        EXPECT_NEAR(gpu[kWidth - 1].r, 1.0f, 1e-3f) << sky.name;
    }
}

}  // namespace
}  // namespace kavo::test
