/*
 * Both helpers follow one path: bind a buffer as the single storage binding of a throwaway
 * descriptor set, build a compute pipeline, record a dispatch and a barrier to the host, submit,
 * and block on a fence. RunBufferFill takes an embedded shader through LoadShader, writes into the
 * caller's buffer and reports through its return value. RunComputeProbe compiles GLSL at run time,
 * owns its output buffer and also records gtest failures along the way. The descriptor pool and
 * set layout are raw Vulkan handles, so each helper destroys them by hand after the objects that
 * used them.
 */
#pragma once

// Small GPU workloads shared by the RHI tests: a buffer fill through the
// RHI's compute path, and a compute probe of a shader include run once.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/glsl_compiler.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/embedded_shaders.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "tests/rhi/single_descriptor_set.h"

namespace kavo::test {

/// Loads an embedded shader as a module; null when missing.
inline std::unique_ptr<rhi::vulkan::VulkanShaderModule> LoadShader(rhi::vulkan::VulkanDevice& device, const char* name,
                                                                   rhi::ShaderStage stage) {
    const auto words = rhi::vulkan::FindEmbeddedShader(name);
    if (words.empty()) {
        // Callers must test the result before use, since a name with no embedded words gives no
        // module.
        return nullptr;
    }
    return device.CreateShaderModule(stage, words.data(), words.size_bytes());
}

/// Runs buffer_fill.comp over target (value[i] = i * multiplier + offset for
/// i < count) through the RHI's compute path and waits for it. False when a
/// step could not be set up.
inline bool RunBufferFill(rhi::vulkan::VulkanDevice& device, rhi::vulkan::VulkanBuffer& target, std::uint32_t count,
                          std::uint32_t multiplier, std::uint32_t offset) {
    using namespace rhi::vulkan;
    const VkDevice vk = device.GetDevice();
    VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = 1;
    layoutInfo.pBindings = &binding;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    // Nothing else exists yet at this point, so returning early leaks nothing.
    if (vkCreateDescriptorSetLayout(vk, &layoutInfo, nullptr, &setLayout) != VK_SUCCESS) {
        return false;
    }
    // The set belongs to the pool, so only the pool is kept for cleanup and destroying it frees
    // the set.
    const auto [pool, set] = AllocateSingleSet(vk, setLayout, {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}});
    WriteStorageBuffer(vk, set, target.GetHandle());

    // Stays false unless the fence is seen signaled, so a missing shader, pipeline, command buffer
    // or fence all end as false.
    bool ok = false;
    {
        // The inner block ends the lives of the pipeline, command buffer and fence before the pool
        // and layout they refer to are destroyed below.
        auto shader = LoadShader(device, "buffer_fill.comp", rhi::ShaderStage::Compute);
        rhi::ComputePipelineDesc desc;
        desc.shader = shader.get();
        desc.setLayouts = {setLayout};
        // Without a shader the description holds a null pointer, so pipeline creation is skipped
        // altogether.
        auto pipeline = shader ? device.CreateComputePipeline(desc) : nullptr;
        auto commands = device.CreateCommandBuffer();
        auto fence = device.CreateFence(false);
        if (pipeline && commands && fence) {
            // The order has to match the shader's push constant block: three 32-bit values, 12
            // bytes in all.
            const std::uint32_t params[3] = {count, multiplier, offset};
            commands->Begin();
            commands->BindComputePipeline(pipeline.get());
            commands->BindComputeDescriptorSets(pipeline.get(), 0, set);
            vkCmdPushConstants(commands->GetHandle(), static_cast<VulkanPipelineBase*>(pipeline.get())->GetLayout(),
                               VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(params), params);
            // One group per 64 elements, rounded up: a count of 64 gives 1 group, 65 gives (65 +
            // 63) / 64 = 2, and 0 gives none.
            commands->Dispatch((count + 63) / 64, 1, 1);
            // Make the shader writes visible to the host read after the fence.
            VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
            barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
            // Transfer reads are included so that a later copy out of the target sees the values
            // as well as a mapped read.
            barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;
            vkCmdPipelineBarrier(commands->GetHandle(), VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                 VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0,
                                 nullptr, 0, nullptr);
            commands->End();
            device.Submit(*commands, fence.get());
            // The timeout is in nanoseconds, five seconds here; the fence is queried afterwards
            // because the wait may also end by timing out.
            fence->Wait(5'000'000'000ull);
            ok = fence->IsSignaled();
        }
    }
    vkDestroyDescriptorPool(vk, pool, nullptr);
    vkDestroyDescriptorSetLayout(vk, setLayout, nullptr);
    return ok;
}

/// Compiles a GLSL compute probe (its includes found next to `sourcePath`, a
/// path in the source tree KAVO_SOURCE_DIR names) and runs one workgroup of
/// it with a storage buffer of `count` floats at binding 0; the floats it
/// wrote, or empty when a step failed (which fails the test).
inline std::vector<float> RunComputeProbe(rhi::vulkan::VulkanDevice& device, const char* glsl, const char* sourcePath,
                                          std::size_t count) {
    const char* source = std::getenv("KAVO_SOURCE_DIR");
    // Falls back to the working directory, so without the variable the includes resolve only when
    // the test runs from the source root.
    const std::filesystem::path root = source != nullptr ? source : ".";
    rhi::GlslCompileOptions options;
    options.sourcePath = (root / sourcePath).string();
    const rhi::ShaderCompileResult compiled = rhi::CompileGLSL(glsl, rhi::ShaderStage::Compute, options);
    EXPECT_FALSE(compiled.spirv.empty()) << compiled.messages;
    // EXPECT only records the failure and carries on, and ASSERT cannot be used in a function that
    // returns a value, hence the explicit return.
    if (compiled.spirv.empty()) {
        return {};
    }
    const VkDevice vk = device.GetDevice();
    auto output = device.CreateBuffer(rhi::BufferUsage::Storage, count * sizeof(float), nullptr);
    // The compiled size is in bytes while a module takes 32-bit words, so 1000 bytes become 250
    // words; the copy also gives the code the alignment of a word.
    std::vector<std::uint32_t> words(compiled.spirv.size() / 4);
    std::memcpy(words.data(), compiled.spirv.data(), words.size() * 4);
    auto shader = device.CreateShaderModule(rhi::ShaderStage::Compute, words.data(), words.size() * 4);
    VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = 1;
    layoutInfo.pBindings = &binding;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateDescriptorSetLayout(vk, &layoutInfo, nullptr, &setLayout), VK_SUCCESS);
    VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Room for exactly one set with one storage buffer, which is all this probe binds.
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
    // A failed check above does not stop the function, so this test keeps a null buffer, module or
    // set out of the calls below.
    if (output && shader && set != VK_NULL_HANDLE) {
        WriteStorageBuffer(vk, set, output->GetHandle());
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
            // The group count is fixed, so `count` only sizes the buffer and the readback; the
            // probe itself must write all its floats from a single workgroup.
            commands->Dispatch(1, 1, 1);
            VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
            barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
            // Without this the fence alone would not make the shader's writes visible to the host.
            barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
            vkCmdPipelineBarrier(commands->GetHandle(), VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                 VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
            commands->End();
            device.Submit(*commands, fence.get());
            fence->Wait(5'000'000'000ull);
            // Sized only once the work has been submitted, so a setup step that fails earlier
            // leaves the vector empty.
            values.resize(count);
            EXPECT_TRUE(fence->IsSignaled());
            EXPECT_TRUE(output->ReadbackData(values.data(), count * sizeof(float), 0));
            // The pipeline, command buffer and fence are destroyed at the end of this block, so
            // the device must have finished with them.
            device.WaitIdle();
        }
    }
    // Reached on the failure paths after compilation too, so the pool, with its set, and the
    // layout are released either way.
    vkDestroyDescriptorPool(vk, pool, nullptr);
    vkDestroyDescriptorSetLayout(vk, setLayout, nullptr);
    return values;
}

}  // namespace kavo::test
