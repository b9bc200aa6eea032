// The normal G-buffer's w as the ray-traced passes read it: a mirror-smooth
// surface (roughness 0) must read back at or above their 0.04 "surface"
// threshold, and the sky must read 0.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/glsl_compiler.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/mesh_entity.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

// Fetches the normal texel at two pixels (top row: sky; bottom row: ground).
const char* const kFetch = R"(#version 460
layout(local_size_x = 1) in;
layout(set = 0, binding = 0) uniform sampler2D normalTarget;
layout(set = 0, binding = 1) writeonly buffer Texels { vec4 texels[2]; };
void main() {
    ivec2 size = textureSize(normalTarget, 0);
    texels[0] = texelFetch(normalTarget, ivec2(size.x / 2, 0), 0);
    texels[1] = texelFetch(normalTarget, ivec2(size.x / 2, size.y - 1), 0);
}
)";

/// The two texels, read with a compute shader (the target is sampled, not a
/// copy source); empty on failure. The target is a colour attachment before
/// and after.
std::vector<glm::vec4> FetchNormalTexels(rhi::Renderer& renderer) {
    rhi::vulkan::VulkanDevice& device = *renderer.device;
    const VkDevice vkDevice = device.GetDevice();
    const rhi::ShaderCompileResult compiled = rhi::CompileGLSL(kFetch, rhi::ShaderStage::Compute);
    // Two vec4s make 32 bytes, the size of the shader's Texels block. A vec4 array has a 16-byte
    // stride there, so the bytes copy straight into glm::vec4 without padding.
    auto buffer = device.CreateBuffer(rhi::BufferUsage::Storage, 2 * sizeof(glm::vec4), nullptr);
    // Leaving here is possible because no raw Vulkan object has been created yet. Later failures
    // have to fall through to the destruction at the end instead.
    if (compiled.spirv.empty() || !buffer) {
        return {};
    }
    VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // codeSize counts bytes while pCode points at 32-bit words, hence the cast on the next line.
    moduleInfo.codeSize = compiled.spirv.size();
    moduleInfo.pCode = reinterpret_cast<const std::uint32_t*>(compiled.spirv.data());
    // Every handle starts out null because the cleanup at the end runs whichever creation step
    // failed, and the vkDestroy calls ignore a null handle.
    VkShaderModule module = VK_NULL_HANDLE;
    // The binding numbers and descriptor types have to match the two declarations in kFetch: the
    // sampler at 0, the storage block at 1.
    const VkDescriptorSetLayoutBinding bindings[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = 2;
    layoutInfo.pBindings = bindings;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayoutCreateInfo pipelineLayoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipelineLayoutInfo.setLayoutCount = 1;
    // Only the address is stored here. The handle behind it is still null and gets its value from
    // vkCreateDescriptorSetLayout, so that call must come before vkCreatePipelineLayout.
    pipelineLayoutInfo.pSetLayouts = &setLayout;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}};
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::vector<glm::vec4> texels;
    // The && chain fixes the creation order and stops at the first failure, which leaves the later
    // handles null and texels empty.
    if (vkCreateShaderModule(vkDevice, &moduleInfo, nullptr, &module) == VK_SUCCESS &&
        vkCreateDescriptorSetLayout(vkDevice, &layoutInfo, nullptr, &setLayout) == VK_SUCCESS &&
        vkCreatePipelineLayout(vkDevice, &pipelineLayoutInfo, nullptr, &pipelineLayout) == VK_SUCCESS &&
        vkCreateDescriptorPool(vkDevice, &poolInfo, nullptr, &pool) == VK_SUCCESS) {
        VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
        info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        info.stage.module = module;
        info.stage.pName = "main";
        info.layout = pipelineLayout;
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &setLayout;
        // The set belongs to the pool and is released when the pool is destroyed, so it has no
        // cleanup of its own.
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (vkCreateComputePipelines(vkDevice, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) == VK_SUCCESS &&
            vkAllocateDescriptorSets(vkDevice, &allocate, &set) == VK_SUCCESS) {
            // The layout given here is the one the image will have when the dispatch runs, not the
            // one it has now. The first barrier below is what makes it true.
            const VkDescriptorImageInfo image{renderer.vk->normalSampler, renderer.vk->normal.view,
                                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            const VkDescriptorBufferInfo out{buffer->GetHandle(), 0, VK_WHOLE_SIZE};
            // After the set come the binding, the array element, the count and the type. The image
            // info follows, then the buffer info, so the second write passes nullptr for its
            // image.
            VkWriteDescriptorSet writes[2] = {
                {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, 0, 0, 1,
                 VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &image},
                {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, 1, 0, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                 nullptr, &out}};
            vkUpdateDescriptorSets(vkDevice, 2, writes, 0, nullptr);
            rhi::vulkan::OneTimeSubmit oneShot(device);
            const VkCommandBuffer cmd = oneShot.Get();
            // Moves the target from attachment to sampled layout, and makes the frame's colour
            // writes visible to the compute shader before it fetches.
            VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
            barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
            barrier.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            // Both indices are ignored because the image stays with the same queue family and only
            // its layout changes.
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = renderer.vk->normal.image;
            // Covers mip 0 of layer 0, the level that both texelFetch calls read.
            barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout, 0, 1, &set, 0, nullptr);
            // With a local size of 1, a single group is a single invocation, and that one writes
            // both texels.
            vkCmdDispatch(cmd, 1, 1, 1);
            // Reuses the barrier in the other direction, so the target is back in the attachment
            // layout that it had when the function was entered. Without this the renderer's idea
            // of the layout would no longer match the image.
            std::swap(barrier.oldLayout, barrier.newLayout);
            barrier.srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
            barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
            // Waiting for the submission does not by itself make shader writes visible to the CPU.
            // This barrier does, and has to be recorded after the dispatch.
            VkMemoryBarrier host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
            host.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
            host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0,
                                 nullptr, 0, nullptr);
            // The readback and the destruction below both rely on the GPU having finished with the
            // buffer, the set and the pipeline.
            oneShot.SubmitAndWait();
            texels.resize(2);
            // A failed readback clears the vector again, so the caller sees either two real texels
            // or none, never two zeroed ones that could pass for sky.
            if (!buffer->ReadbackData(texels.data(), 2 * sizeof(glm::vec4), 0)) {
                texels.clear();
            }
        }
    }
    if (pipeline != VK_NULL_HANDLE) {
        vkDestroyPipeline(vkDevice, pipeline, nullptr);
    }
    // Reached on success and on failure alike. Destroying the pool also frees the descriptor set,
    // which no pending command uses after the wait.
    vkDestroyDescriptorPool(vkDevice, pool, nullptr);
    vkDestroyPipelineLayout(vkDevice, pipelineLayout, nullptr);
    vkDestroyDescriptorSetLayout(vkDevice, setLayout, nullptr);
    vkDestroyShaderModule(vkDevice, module, nullptr);
    return texels;
}

using SceneNormalGBufferTest = WindowedRendererTest;

// Draws one frame with a single roughness-0 box, then reads the normal target back and checks the
// stored w and the normal's y.
TEST_F(SceneNormalGBufferTest, SmoothestSurfaceReadsAsASurfaceAndTheSkyAsNone) {
    ASSERT_TRUE(InitializeRenderer());
    // FetchNormalTexels puts this view in a descriptor, so the test stops here if the target was
    // not created.
    ASSERT_NE(renderer->vk->normal.view, VK_NULL_HANDLE);
    ASSERT_TRUE(renderer->scenePipelines->Bindless()) << "only the bindless scene shaders write the normal target";
    // A mirror-smooth ground below the horizon, seen from above, sky above it.
    core::World world;
    // Its top just above the default ground plane.
    const EntityID ground = AddScaledMeshEntity(world, glm::vec3(0.0f, 0.5f, 0.0f), glm::vec3(400.0f, 1.0f, 400.0f),
                                                core::MeshComponent{1, 0, true, true});
    core::MaterialParams mirror;
    // Zero is the lowest roughness, and so the value most easily confused with the 0 that marks
    // the sky.
    mirror.roughness = 0.0f;
    world.AddComponent(ground, mirror);
    const glm::vec3 eye(0.0f, 2.0f, 0.0f);
    // Eye and target share the height 2, so the view is level and the horizon crosses the middle
    // of the picture. The top and bottom rows then fall on opposite sides of it.
    const glm::mat4 viewProj = glm::perspective(glm::radians(70.0f), 1.5f, 0.1f, 500.0f) *
                               glm::lookAt(eye, glm::vec3(0.0f, 2.0f, -10.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    renderer->BeginFrame();
    ASSERT_TRUE(renderer->IsFrameBegun());
    renderer->DrawScene(world, viewProj, eye, kNullEntity);
    renderer->EndFrame();
    // The fetch records its own command buffer, so the frame that fills the target has to be
    // finished first.
    renderer->device->WaitIdle();

    const std::vector<glm::vec4> texels = FetchNormalTexels(*renderer);
    // Fatal, because the lines below index both texels and a failed fetch returns an empty vector.
    ASSERT_EQ(texels.size(), 2u);
    // Which row is the sky depends on the projection's y direction; one of
    // the two is sky (w 0), the other the ground.
    const glm::vec4 sky = texels[0].w < texels[1].w ? texels[0] : texels[1];
    const glm::vec4 surface = texels[0].w < texels[1].w ? texels[1] : texels[0];
    EXPECT_EQ(sky.w, 0.0f);
    EXPECT_GE(surface.w, 0.04f) << "a roughness-0 surface reads as no surface";
    // 0.04 * 255 is 10.2, so step 10 of an 8-bit channel (0.0392) would fall below the threshold
    // and step 11 (0.0431) is the first one that reaches it.
    EXPECT_NEAR(surface.w, 11.0f / 255.0f, 1e-6f);
    // Also shows that the texel picked by its larger w really lies on the top of the box. The
    // tolerance leaves room for the target's precision.
    EXPECT_NEAR(surface.y, 1.0f, 0.01f) << "the ground's normal points up";
}

}  // namespace
}  // namespace kavo::test
