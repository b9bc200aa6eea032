// The resolve shader's pure functions on the device, compiled from the same
// include file as the resolve: the edge-on discard, the clamped barycentrics
// of a pixel centre outside its triangle, the perspective weights, the uv
// rotation, the triplanar and layer weights, the hash colour and the three
// cases where the clouds let all sunlight through.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/rhi/glsl_compiler.h"
#include "engine/rhi/private/vulkan/vulkan_texture.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

// Each line computes values into out[]; the expected values follow in the test.
constexpr const char* kProbe = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#include "meshlet_resolve_math.glsl"
layout(local_size_x = 1) in;
layout(std430, set = 0, binding = 0) buffer Out { float v[]; } o;
uint n = 0u;
void Put(float x) { o.v[n++] = x; }
void Put3(vec3 x) { Put(x.x); Put(x.y); Put(x.z); }
void main() {
    vec3 b;
    // Edge-on: the three corners on one line.
    Put(ScreenBarycentrics(vec2(0.3, 0.3), vec2(0.0), vec2(0.5, 0.5), vec2(1.0, 1.0), b) ? 1.0 : 0.0);
    // Inside, and a centre just outside the hypotenuse.
    Put(ScreenBarycentrics(vec2(0.25, 0.25), vec2(0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), b) ? 1.0 : 0.0);
    Put3(ClampBarycentrics(b));
    Put(ScreenBarycentrics(vec2(0.6, 0.6), vec2(0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), b) ? 1.0 : 0.0);
    Put3(b);
    Put3(ClampBarycentrics(b));
    // Perspective weights with 1/w of (1, 2, 1).
    Put3(PerspectiveWeights(vec2(0.25, 0.25), vec2(0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec3(1.0, 2.0, 1.0)));
    Put3(vec3(RotateUV(vec2(1.0, 0.0), 1.5707964), 0.0));
    Put3(TriplanarWeights(vec3(0.0, -1.0, 0.0), 0.0));
    Put3(TriplanarWeights(vec3(0.6, 0.8, 0.0), 1.0));
    Put3(TriplanarWeights(vec3(0.6, 0.8, 0.0), 2.0));
    Put(LayerWeight(0.0, 1.0));
    Put(LayerWeight(0.125, 1.0));
    Put(LayerWeight(0.5, 0.25));
    Put3(MeshletHashColor(0u));
    Put3(MeshletHashColor(77u));
    // Clouds: no coverage; a sun 0.04 above the horizon; above the layer's top.
    Put(CloudShadow(vec3(3.0, 1.0, 2.0), vec3(0.0, 1.0, 0.0), 0.0));
    Put(CloudShadow(vec3(3.0, 1.0, 2.0), normalize(vec3(1.0, 0.04, 0.0)), 1.0));
    Put(CloudShadow(vec3(3.0, 41.0, 2.0), vec3(0.0, 1.0, 0.0), 1.0));
    // Full coverage under the layer with the sun overhead: shaded.
    Put(CloudShadow(vec3(3.0, 1.0, 2.0), vec3(0.0, 1.0, 0.0), 1.0));
}
)";

std::vector<float> HashColour(std::uint32_t m) {
    std::uint32_t h = m * 747796405u + 2891336453u;
    h ^= h >> 16;
    h *= 2146121005u;
    h ^= h >> 15;
    h *= 2221713035u;
    h ^= h >> 16;
    return {static_cast<float>(h & 255u) / 255.0f, static_cast<float>((h >> 8) & 255u) / 255.0f,
            static_cast<float>((h >> 16) & 255u) / 255.0f};
}

class MeshletResolveMathTest : public RendererGpuTest {
protected:
    // Compiles the probe against the engine's shader folder and runs it once.
    std::vector<float> Run(std::size_t count) {
        const char* source = std::getenv("KAVO_SOURCE_DIR");
        const std::filesystem::path root = source != nullptr ? source : ".";
        rhi::GlslCompileOptions options;
        options.sourcePath = (root / "engine/rhi/private/vulkan/shaders/resolve_math_probe.comp").string();
        const rhi::ShaderCompileResult compiled = rhi::CompileGLSL(kProbe, rhi::ShaderStage::Compute, options);
        EXPECT_FALSE(compiled.spirv.empty()) << compiled.messages;
        if (compiled.spirv.empty()) {
            return {};
        }
        rhi::vulkan::VulkanDevice& device = *renderer->device;
        const VkDevice vk = device.GetDevice();
        auto output = device.CreateBuffer(rhi::BufferUsage::Storage, count * sizeof(float), nullptr);
        std::vector<std::uint32_t> words(compiled.spirv.size() / 4);
        std::memcpy(words.data(), compiled.spirv.data(), words.size() * 4);
        auto shader = device.CreateShaderModule(rhi::ShaderStage::Compute, words.data(), words.size() * 4);
        VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT,
                                             nullptr};
        VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        layoutInfo.bindingCount = 1;
        layoutInfo.pBindings = &binding;
        VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateDescriptorSetLayout(vk, &layoutInfo, nullptr, &setLayout), VK_SUCCESS);
        VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
        VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        poolInfo.maxSets = 1;
        poolInfo.poolSizeCount = 1;
        poolInfo.pPoolSizes = &poolSize;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateDescriptorPool(vk, &poolInfo, nullptr, &pool), VK_SUCCESS);
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &setLayout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        EXPECT_EQ(vkAllocateDescriptorSets(vk, &allocate, &set), VK_SUCCESS);
        std::vector<float> values;
        if (output && shader && set != VK_NULL_HANDLE) {
            VkDescriptorBufferInfo bufferInfo{output->GetHandle(), 0, VK_WHOLE_SIZE};
            VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            write.dstSet = set;
            write.descriptorCount = 1;
            write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            write.pBufferInfo = &bufferInfo;
            vkUpdateDescriptorSets(vk, 1, &write, 0, nullptr);
            rhi::ComputePipelineDesc desc;
            desc.shader = shader.get();
            desc.setLayouts = {setLayout};
            auto pipeline = device.CreateComputePipeline(desc);
            auto commands = device.CreateCommandBuffer();
            auto fence = device.CreateFence(false);
            if (pipeline && commands && fence) {
                commands->Begin();
                commands->BindComputePipeline(pipeline.get());
                commands->BindComputeDescriptorSets(pipeline.get(), 0, set);
                commands->Dispatch(1, 1, 1);
                VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
                barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
                barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
                vkCmdPipelineBarrier(commands->GetHandle(), VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                     VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
                commands->End();
                device.Submit(*commands, fence.get());
                fence->Wait(5'000'000'000ull);
                values.resize(count);
                EXPECT_TRUE(fence->IsSignaled());
                EXPECT_TRUE(output->ReadbackData(values.data(), count * sizeof(float), 0));
                device.WaitIdle();
            }
        }
        vkDestroyDescriptorPool(vk, pool, nullptr);
        vkDestroyDescriptorSetLayout(vk, setLayout, nullptr);
        return values;
    }
};

TEST_F(MeshletResolveMathTest, EdgeCasesOfTheResolveFunctions) {
    struct Expect {
        const char* what;
        std::vector<float> values;
        float tolerance;
    };
    std::vector<Expect> expected = {
        {"edge-on triangle is refused", {0.0f}, 0.0f},
        {"inside: found", {1.0f}, 0.0f},
        {"inside: clamping changes nothing", {0.5f, 0.25f, 0.25f}, 1e-6f},
        {"outside: found", {1.0f}, 0.0f},
        {"outside: raw barycentrics", {-0.2f, 0.6f, 0.6f}, 1e-6f},
        {"outside: clamped onto the triangle and renormalised", {0.0f, 0.5f, 0.5f}, 1e-6f},
        {"perspective weights", {0.4f, 0.4f, 0.2f}, 1e-6f},
        {"uv rotation by a quarter turn", {0.0f, 1.0f, 0.0f}, 1e-6f},
        {"triplanar weights of a downward normal", {0.0f, 1.0f, 0.0f}, 0.0f},
        {"sharpness 1 leaves the weights", {0.6f / 1.4f, 0.8f / 1.4f, 0.0f}, 1e-6f},
        {"sharpness 2 squares them", {0.36f, 0.64f, 0.0f}, 1e-5f},
        {"layer blend 1 at height 0", {0.5f}, 1e-6f},
        {"layer blend 1 at height 0.125", {1.0f}, 0.0f},
        {"layer blend 0.25 at height 0.5", {0.0f}, 0.0f},
        {"hash colour of meshlet 0", HashColour(0), 1e-6f},
        {"hash colour of meshlet 77", HashColour(77), 1e-6f},
        {"clouds: no coverage", {1.0f}, 0.0f},
        {"clouds: sun below 0.05", {1.0f}, 0.0f},
        {"clouds: above the layer's top", {1.0f}, 0.0f},
    };
    std::size_t count = 1;  // the shaded case, checked apart
    for (const Expect& e : expected) {
        count += e.values.size();
    }
    const std::vector<float> got = Run(count);
    ASSERT_EQ(got.size(), count);
    std::size_t at = 0;
    for (const Expect& e : expected) {
        for (std::size_t i = 0; i < e.values.size(); ++i, ++at) {
            EXPECT_NEAR(got[at], e.values[i], e.tolerance) << e.what << " [" << i << "]";
        }
    }
    // Full coverage with the sun overhead: the layer takes part of the light.
    EXPECT_GT(got[at], 0.0f);
    EXPECT_LT(got[at], 0.99f);
}

}  // namespace
}  // namespace kavo::test
