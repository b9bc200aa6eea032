// A test-only ray-traced effect built with the shared recipe on lavapipe,
// with the validation layer and its synchronization checks: one primary ray
// per pixel of a 64x64 image from a fixed camera. The closest hit writes the
// mesh slot and the normal it interpolates from the closest-hit geometry set,
// a miss writes 0; the image must match a CPU ray cast against the same boxes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/glsl_compiler.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/renderer_rt_inputs.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/sync_validated_device.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Builds a small ray-tracing effect by hand on a renderer that has a device but never went through
// its own start-up, and compares the picture with a slab test on the CPU. A test uploads meshes,
// creates the TLAS and writes the closest-hit set, and only then calls CreateProbeEffect, which
// needs both. SubmitFrame records the TLAS build, the trace and the copy; WaitForFrame returns the
// pixels; ExpectMatchesCpuCast judges them. The GPU and the CPU share the camera through the push
// member and the geometry through a list of boxes, which has to agree with the entities spawned in
// the world.
constexpr std::uint32_t kSize = 64;

// The payload starts at -1, a value neither the miss nor the hit shader writes as a slot, so a ray
// that ran neither is told apart from a miss. The ray aims at the pixel's point at depth 1, starts
// 0.001 from the eye and ends at params.x. Set 0 and the push block have to match the layout made
// in CreateProbeEffect.
const char* const kRayGen = R"(#version 460
#extension GL_EXT_ray_tracing : require
#extension GL_GOOGLE_include_directive : require
#include "rt_common.glsl"
layout(set = 0, binding = 0) uniform accelerationStructureEXT tlas;
layout(set = 0, binding = 1, rgba32f) uniform writeonly image2D probe;
layout(push_constant) uniform Push { RT_PUSH_HEAD } pc;
layout(location = 0) rayPayloadEXT vec4 payload;
void main() {
    vec3 target = ReconstructWorld(pc.invViewProj, RTPixelUV(), 1.0);
    vec3 dir = normalize(target - pc.cameraPos.xyz);
    payload = vec4(-1.0);
    traceRayEXT(tlas, gl_RayFlagsOpaqueEXT, 0xFF, 0, 0, 0, pc.cameraPos.xyz, 0.001, dir, pc.params.x, 0);
    imageStore(probe, RTPixel(), payload);
}
)";

// Zero in the first component is also what a hit on slot 0 writes. The two differ in the other
// three, since a hit carries a normal that is not zero.
const char* const kMiss = R"(#version 460
#extension GL_EXT_ray_tracing : require
layout(location = 0) rayPayloadInEXT vec4 payload;
void main() { payload = vec4(0.0); }
)";

// The instance's custom index picks the mesh slot's index and normal buffers, and the barycentrics
// weigh the three normals. nonuniformEXT is needed because neighbouring rays can hit different
// slots within one invocation group. The normal stays in object space and is not normalized again;
// the boxes are only moved and scaled along the axes, so their face normals would point the same
// way in the world.
const char* const kClosestHit = R"(#version 460
#extension GL_EXT_ray_tracing : require
#extension GL_EXT_nonuniform_qualifier : require
layout(location = 0) rayPayloadInEXT vec4 payload;
hitAttributeEXT vec2 bary;
layout(set = 1, binding = 0) readonly buffer MeshIndices { uint indices[]; } meshIndices[569];
layout(set = 1, binding = 1) readonly buffer MeshNormals { vec4 normals[]; } meshNormals[569];
void main() {
    uint slot = gl_InstanceCustomIndexEXT;
    uint base = 3u * uint(gl_PrimitiveID);
    uint i0 = meshIndices[nonuniformEXT(slot)].indices[base];
    uint i1 = meshIndices[nonuniformEXT(slot)].indices[base + 1u];
    uint i2 = meshIndices[nonuniformEXT(slot)].indices[base + 2u];
    vec3 w = vec3(1.0 - bary.x - bary.y, bary.x, bary.y);
    vec3 n = meshNormals[nonuniformEXT(slot)].normals[i0].xyz * w.x +
             meshNormals[nonuniformEXT(slot)].normals[i1].xyz * w.y +
             meshNormals[nonuniformEXT(slot)].normals[i2].xyz * w.z;
    payload = vec4(float(slot), n);
}
)";

std::vector<std::uint32_t> Compile(const char* source, ShaderStage stage) {
    GlslCompileOptions options;
    // The shared include lives beside the engine's ray-tracing shaders.
    const char* root = std::getenv("KAVO_SOURCE_DIR");
    // The source is passed as text; this path only gives the compiler a directory to resolve
    // rt_common.glsl from. Without KAVO_SOURCE_DIR the test has to run from the source root.
    options.sourcePath =
        std::string(root != nullptr ? root : ".") + "/engine/rhi/private/vulkan/shaders/raytracing/probe.glsl";
    const ShaderCompileResult result = CompileGLSL(source, stage, options);
    // SPIR-V is a stream of 32-bit words, so the byte count is divided by four. Empty output gives
    // an empty vector, which CreateProbeEffect treats as a failed compile.
    std::vector<std::uint32_t> words(result.spirv.size() / 4);
    std::memcpy(words.data(), result.spirv.data(), words.size() * 4);
    return words;
}

// Mirrors the push block of kRayGen byte for byte: 64 + 16 + 16 = 96 bytes, under the 128 that
// Vulkan guarantees for push constants.
struct Push {
    glm::mat4 invViewProj;
    glm::vec4 cameraPos;
    glm::vec4 params;
};

// size is the full edge length, since the meshes are unit boxes scaled by it. slot is the mesh
// slot the hit shader should report.
struct Box {
    glm::vec3 centre;
    glm::vec3 size;
    std::uint32_t slot;
};

// What the CPU expects at a pixel: the slot and the object-space normal of
// the face hit, or nothing.
struct Expected {
    bool hit = false;
    std::uint32_t slot = 0;
    glm::vec3 normal{0.0f};
    // Comparing floats exactly works here because CastRay only produces normals made of -1, 0 and
    // 1.
    bool operator==(const Expected& o) const { return hit == o.hit && slot == o.slot && normal == o.normal; }
};

// Clips the ray against the three pairs of planes of each box; it hits when the last entry comes
// before the first exit. The axis of the last entry gives the face. From (0,0,6) along -z, a box
// 1.5 deep at the origin has planes at t 6.75 and 5.25; they are swapped, so the ray enters at
// 5.25 through the +z face. A positive grow moves every face outwards, a negative one inwards.
Expected CastRay(const std::vector<Box>& boxes, const glm::vec3& origin, const glm::vec3& dir, float grow) {
    Expected best;
    float bestT = 1e30f;
    for (const Box& box : boxes) {
        const glm::vec3 lo = box.centre - 0.5f * box.size - grow;
        const glm::vec3 hi = box.centre + 0.5f * box.size + grow;
        float tEnter = -1e30f;
        float tExit = 1e30f;
        glm::vec3 normal(0.0f);
        bool miss = false;
        for (int a = 0; a < 3; ++a) {
            // A ray parallel to this pair of planes never crosses them, and dividing by such a
            // small number would be useless. It misses if it starts outside them; otherwise the
            // axis sets no limit.
            if (std::abs(dir[a]) < 1e-12f) {
                miss = miss || origin[a] < lo[a] || origin[a] > hi[a];
                continue;
            }
            float t0 = (lo[a] - origin[a]) / dir[a];
            float t1 = (hi[a] - origin[a]) / dir[a];
            // Going up the axis, the ray enters through the low face, whose normal points down.
            // The swap below means it travels down the axis and enters through the high face.
            float side = -1.0f;
            if (t0 > t1) {
                std::swap(t0, t1);
                side = 1.0f;
            }
            if (t0 > tEnter) {
                tEnter = t0;
                normal = glm::vec3(0.0f);
                normal[a] = side;
            }
            tExit = std::min(tExit, t1);
        }
        // The 0.001 repeats the shader's minimum distance. A box around the origin has its entry
        // behind the ray and counts as no hit, so the camera must stand outside the boxes. At
        // equal distance the earlier box in the list wins.
        if (!miss && tEnter <= tExit && tEnter > 0.001f && tEnter < bestT) {
            bestT = tEnter;
            best = Expected{true, box.slot, normal};
        }
    }
    return best;
}

// A unit box whose every vertex normal is the marker.
MeshData MarkedBox(const glm::vec3& marker) {
    MeshData box = MeshData::CreateBox(1.0f);
    for (MeshVertex& v : box.vertices) {
        // With the same normal at all three corners, interpolation gives the marker back wherever
        // the triangle is hit.
        v.normal = marker;
    }
    return box;
}

// Owns the renderer, the world and the probe's Vulkan objects for one test. Handles start null and
// are filled step by step, so TearDown can clean up after a set-up that stopped halfway.
class RTEffectRecipeGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = std::make_unique<Renderer>();
        // The device is put in directly, so the pieces that a frame needs, descriptors, command
        // buffers and fences, are made below by hand.
        renderer->device = CreateSyncValidatedDevice();
        if (!renderer->device) {
            KAVO_SKIP_UNLESS_CI("no Vulkan device (is lavapipe installed?)");
        }
        if (!renderer->device->GetCaps().rayTracing) {
            KAVO_SKIP_UNLESS_CI("the device offers no ray-tracing pipelines");
        }
        ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
        ASSERT_TRUE(renderer->CreateDescriptorInfrastructure());
        // Set only once the device has passed the checks above; until then it stays null, and
        // TearDown takes that as nothing to clean up.
        device = renderer->device.get();
        for (std::uint32_t slot = 0; slot < Renderer::kFramesInFlight; ++slot) {
            renderer->frameSlots.commandBuffers[slot] = device->CreateCommandBuffer();
            // Created unsignaled, because the fence is first handed to a submission and only then
            // waited on.
            renderer->frameSlots.fences[slot] = device->CreateFence(false);
            ASSERT_TRUE(renderer->frameSlots.commandBuffers[slot] && renderer->frameSlots.fences[slot]);
        }
    }

    void TearDown() override {
        if (device == nullptr) {
            return;
        }
        // A test can stop early with a frame still running, and objects in use by the GPU must not
        // be destroyed.
        device->WaitIdle();
        const VkDevice vkDevice = device->GetDevice();
        DestroyRTEffectPipeline(vkDevice, pipeline);
        DestroyOwnedImage(vkDevice, image.image);
        if (pool != VK_NULL_HANDLE) {
            vkDestroyDescriptorPool(vkDevice, pool, nullptr);
        }
        if (pipelineLayout != VK_NULL_HANDLE) {
            vkDestroyPipelineLayout(vkDevice, pipelineLayout, nullptr);
        }
        if (setLayout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(vkDevice, setLayout, nullptr);
        }
        // The buffer and the handles above belong to the device that the renderer owns, so they go
        // first. The validation log is checked in between, while the device still exists and after
        // the probe's own objects are gone.
        readback.reset();
        ExpectDeviceValidationClean(*device);
        renderer.reset();
    }

    // The effect's own set (TLAS, output image), its layout with the
    // closest-hit geometry set as set 1, pipeline, binding table and image.
    void CreateProbeEffect() {
        const VkDevice vkDevice = device->GetDevice();
        // Binding numbers and types repeat set 0 of kRayGen; only the ray-generation stage uses
        // them.
        const VkDescriptorSetLayoutBinding bindings[2] = {
            {0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1, VK_SHADER_STAGE_RAYGEN_BIT_KHR, nullptr},
            {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_RAYGEN_BIT_KHR, nullptr}};
        VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        layoutInfo.bindingCount = 2;
        layoutInfo.pBindings = bindings;
        ASSERT_EQ(vkCreateDescriptorSetLayout(vkDevice, &layoutInfo, nullptr, &setLayout), VK_SUCCESS);
        // The position in this array is the set number: the probe's own set is 0 and the shared
        // geometry set is 1, as the shaders declare them. RecordTraceAndCopy binds them in the
        // same order.
        const VkDescriptorSetLayout layouts[2] = {setLayout, renderer->rtScene->ChitSetLayout()};
        const VkPushConstantRange range{VK_SHADER_STAGE_RAYGEN_BIT_KHR, 0, sizeof(Push)};
        VkPipelineLayoutCreateInfo pipelineLayoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        pipelineLayoutInfo.setLayoutCount = 2;
        pipelineLayoutInfo.pSetLayouts = layouts;
        pipelineLayoutInfo.pushConstantRangeCount = 1;
        pipelineLayoutInfo.pPushConstantRanges = &range;
        ASSERT_EQ(vkCreatePipelineLayout(vkDevice, &pipelineLayoutInfo, nullptr, &pipelineLayout), VK_SUCCESS);

        const std::vector<std::uint32_t> rayGen = Compile(kRayGen, ShaderStage::RayGeneration);
        const std::vector<std::uint32_t> miss = Compile(kMiss, ShaderStage::Miss);
        const std::vector<std::uint32_t> hit = Compile(kClosestHit, ShaderStage::ClosestHit);
        ASSERT_FALSE(rayGen.empty() || miss.empty() || hit.empty()) << "the probe shaders did not compile";
        RTEffectShaders shaders;
        shaders.rayGeneration = rayGen;
        shaders.misses = {miss};
        shaders.closestHits = {hit};
        ASSERT_TRUE(CreateRTEffectPipeline(*device, shaders, pipelineLayout, 1, "Failed to create RT probe pipeline",
                                           pipeline));
        const vulkan::DeviceCaps& caps = device->GetCaps();
        // Vulkan wants the stride of the binding table to be a multiple of the handle alignment
        // and each region to start at a multiple of the base alignment. The max with 1 keeps the
        // remainder defined if the device reports 0.
        EXPECT_EQ(pipeline.alignedHandleSize % std::max(caps.shaderGroupHandleAlignment, 1u), 0u);
        EXPECT_EQ(pipeline.rayGenerationRegion.deviceAddress % caps.shaderGroupBaseAlignment, 0u);
        EXPECT_EQ(pipeline.missRegion.deviceAddress % caps.shaderGroupBaseAlignment, 0u);
        EXPECT_EQ(pipeline.hitRegion.deviceAddress % caps.shaderGroupBaseAlignment, 0u);

        // Cleared to -1 like the payload, so a pixel the trace never wrote cannot pass for a miss,
        // which is 0, or for a slot. The extra transfer usage is for the copy to the read-back
        // buffer.
        ASSERT_TRUE(CreateRTEffectImage(*device, VK_FORMAT_R32G32B32A32_SFLOAT, kSize, kSize,
                                        VkClearColorValue{{-1.0f, -1.0f, -1.0f, -1.0f}}, "RTProbe", image,
                                        VK_IMAGE_USAGE_TRANSFER_SRC_BIT));
        ASSERT_NE(image.image.view, VK_NULL_HANDLE);

        const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1},
                                               {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
        VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        poolInfo.maxSets = 1;
        poolInfo.poolSizeCount = 2;
        poolInfo.pPoolSizes = sizes;
        ASSERT_EQ(vkCreateDescriptorPool(vkDevice, &poolInfo, nullptr, &pool), VK_SUCCESS);
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &setLayout;
        ASSERT_EQ(vkAllocateDescriptorSets(vkDevice, &allocate, &set), VK_SUCCESS);
        // Read once and written into a set that is not updated again. The TLAS therefore has to
        // exist by now, and later builds have to reuse this same structure, also after entities
        // are added.
        const VkAccelerationStructureKHR tlas = renderer->rtScene->Tlas();
        // An acceleration structure has no field of its own in VkWriteDescriptorSet; it travels in
        // the pNext chain of the first write. This struct and the handle it points to must live
        // until vkUpdateDescriptorSets returns.
        VkWriteDescriptorSetAccelerationStructureKHR tlasWrite{
            VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
        tlasWrite.accelerationStructureCount = 1;
        tlasWrite.pAccelerationStructures = &tlas;
        // The trace writes the image as a storage image, which takes the general layout, not the
        // shader-read-only one it rests in between frames.
        const VkDescriptorImageInfo imageInfo{VK_NULL_HANDLE, image.image.view, VK_IMAGE_LAYOUT_GENERAL};
        std::array<VkWriteDescriptorSet, 2> writes{};
        writes[0] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, &tlasWrite, set, 0, 0, 1,
                     VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR};
        writes[1] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, 1, 0, 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                     &imageInfo};
        vkUpdateDescriptorSets(vkDevice, 2, writes.data(), 0, nullptr);
        // One vec4 per pixel: 64 * 64 * 16 = 65536 bytes. The frame slots share this one buffer,
        // so of two frames in flight only one may copy into it.
        readback = device->CreateBuffer(BufferUsage::TransferDestination, kSize * kSize * sizeof(glm::vec4), nullptr);
        ASSERT_NE(readback, nullptr);
    }

    // One frame as DrawScene and EndFrame record it: the TLAS build, then the
    // effect's trace, then (for the test) the copy of its image.
    // Records and submits one frame in the slot without waiting for it; with
    // trace, the effect traces and its image is copied for read-back.
    void SubmitFrame(std::uint32_t slot, bool trace) {
        vulkan::VulkanCommandBuffer& commands = *renderer->frameSlots.commandBuffers[slot];
        commands.Begin();
        // BuildTLAS is given only the world, so the slot and the recording flag are set on the
        // renderer before the call, and the slot's command buffer is already open.
        renderer->frameIndex = slot;
        renderer->frameSlots.recording = true;
        renderer->BuildTLAS(world);
        const VkCommandBuffer cmd = commands.GetHandle();
        if (trace) {
            RecordTraceAndCopy(cmd);
        }
        commands.End();
        renderer->frameSlots.recording = false;
        // The slot's fence must be unsignaled here; WaitForFrame resets it, so a slot is waited on
        // before it is submitted again.
        device->Submit(commands, renderer->frameSlots.fences[slot].get());
    }

    std::vector<glm::vec4> WaitForFrame(std::uint32_t slot) {
        vulkan::VulkanFence& fence = *renderer->frameSlots.fences[slot];
        // 30 seconds in nanoseconds. A software device can be slow, and a hang then ends as a
        // failed expectation and not as a stuck test.
        fence.Wait(30'000'000'000ull);
        EXPECT_TRUE(fence.IsSignaled());
        // Makes the slot ready for its next submission.
        fence.Reset();
        std::vector<glm::vec4> pixels(kSize * kSize);
        // Returns whatever the shared buffer holds, also when the frame waited for did not trace;
        // the caller then ignores the result.
        EXPECT_TRUE(readback->ReadbackData(pixels.data(), pixels.size() * sizeof(glm::vec4), 0));
        return pixels;
    }

    std::vector<glm::vec4> TraceFrame() {
        SubmitFrame(0, true);
        return WaitForFrame(0);
    }

    void RecordTraceAndCopy(VkCommandBuffer cmd) {
        // The geometry set is fetched at each recording and not kept, since rewriting a stale set
        // is given an allocator and may bring a different handle.
        const std::array<VkDescriptorSet, 2> sets = {set, renderer->rtScene->ChitSet()};
        RTEffectDispatch dispatch;
        dispatch.ready = true;
        dispatch.enabled = true;
        // Read after BuildTLAS has recorded this frame's build, so the address and the count are
        // those of the structure about to be traced.
        dispatch.tlasAddress = renderer->rtScene->TlasAddress();
        dispatch.instanceCount = renderer->rtScene->InstanceCount();
        dispatch.commandBuffer = cmd;
        dispatch.pipeline = &pipeline;
        dispatch.layout = pipelineLayout;
        dispatch.sets = sets;
        dispatch.pushConstants = &push;
        dispatch.pushConstantBytes = sizeof(Push);
        dispatch.pushConstantStages = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
        dispatch.outputImage = image.image.image;
        dispatch.width = kSize;
        dispatch.height = kSize;
        const std::uint32_t counter = frameCounter;
        // A dispatch that goes through advances the counter by exactly one.
        EXPECT_TRUE(DispatchRTEffect(*device, dispatch, frameCounter));
        EXPECT_EQ(frameCounter, counter + 1);

        const ImageLayoutTransition transition(image.image.image, cmd);
        // The dispatch leaves the image in the shader-read-only layout, and the old layout named
        // here has to agree with that or validation objects and the contents may be lost.
        transition.Record(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                          VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                              VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT);
        // A row length and image height of zero mean tightly packed rows, so pixel (x, y) lands at
        // element y * 64 + x, the index ExpectMatchesCpuCast uses.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {kSize, kSize, 1};
        vkCmdCopyImageToBuffer(cmd, image.image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback->GetHandle(), 1,
                               &copy);
        // Puts the image back into the layout it had before the copy, so the next frame's dispatch
        // finds it as this one left it.
        transition.Record(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                          VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR);
        // Waiting on the fence alone does not make the copied bytes visible to the CPU; this
        // barrier does that for the read in WaitForFrame.
        VkMemoryBarrier host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr,
                             0, nullptr);
    }

    void SpawnBoxes(const std::vector<Box>& boxes) {
        for (const Box& box : boxes) {
            // Adds to what the world already holds, so a second call passes only the new boxes.
            // The scale equals the size because the meshes are unit boxes.
            AddScaledMeshEntity(world, box.centre, box.size, core::MeshComponent{box.slot, 0, true, true});
        }
    }

    // Compares the image with the CPU cast; pixels whose ray passes within
    // 1 mm of an edge are left out (the two sides round differently there).
    void ExpectMatchesCpuCast(const std::vector<glm::vec4>& pixels, const std::vector<Box>& boxes,
                              const std::vector<std::pair<std::uint32_t, glm::vec3>>& normalOverrides) {
        const glm::mat4 inverse = push.invViewProj;
        const glm::vec3 origin(push.cameraPos);
        std::uint32_t compared = 0;
        std::uint32_t hits = 0;
        for (std::uint32_t y = 0; y < kSize; ++y) {
            for (std::uint32_t x = 0; x < kSize; ++x) {
                // The ray goes through the pixel's centre: x = 0 gives 0.5 / 64, which is
                // -0.984375 after the mapping to -1..1.
                const glm::vec2 uv = (glm::vec2(x, y) + 0.5f) / static_cast<float>(kSize);
                // Depth 1 is the same point kRayGen reconstructs, so both sides shoot the same
                // ray.
                glm::vec4 world4 = inverse * glm::vec4(uv * 2.0f - 1.0f, 1.0f, 1.0f);
                const glm::vec3 dir = glm::normalize(glm::vec3(world4) / world4.w - origin);
                // Boxes shrunk and grown by 1 mm must give the same answer. For an edge at x = 1,
                // a ray passing at 1.0005 misses the shrunk box but hits the grown one, so its
                // pixel is skipped.
                const Expected inner = CastRay(boxes, origin, dir, -0.001f);
                const Expected outer = CastRay(boxes, origin, dir, 0.001f);
                if (!(inner == outer)) {
                    continue;
                }
                ++compared;
                const glm::vec4 got = pixels[y * kSize + x];
                if (!inner.hit) {
                    EXPECT_EQ(got, glm::vec4(0.0f)) << "pixel " << x << "," << y << " should miss";
                    continue;
                }
                ++hits;
                glm::vec3 normal = inner.normal;
                // Slots with marked normals expect the marker on every face; a slot not listed
                // keeps the normal of the face hit.
                for (const auto& [slot, marker] : normalOverrides) {
                    normal = slot == inner.slot ? marker : normal;
                }
                // Exact, because a small whole number survives a 32-bit float channel unchanged.
                // The normals get a tolerance, since interpolating them rounds.
                EXPECT_EQ(got.x, static_cast<float>(inner.slot)) << "pixel " << x << "," << y;
                EXPECT_NEAR(got.y, normal.x, 1e-5f) << "pixel " << x << "," << y << " slot " << inner.slot;
                EXPECT_NEAR(got.z, normal.y, 1e-5f) << "pixel " << x << "," << y << " slot " << inner.slot;
                EXPECT_NEAR(got.w, normal.z, 1e-5f) << "pixel " << x << "," << y << " slot " << inner.slot;
            }
        }
        // At least 3891 of the 4096 pixels must be compared, or the edge rule could hide a wrong
        // picture by skipping it.
        EXPECT_GE(compared, kSize * kSize * 95 / 100) << "too many pixels on edges";
        // At least 819 hits, so a view of almost nothing but background cannot pass.
        EXPECT_GE(hits, kSize * kSize / 5) << "the boxes fill too little of the picture to prove anything";
    }

    // Owns the device; the raw pointer below is only a shortcut to it and dangles once the
    // renderer is reset.
    std::unique_ptr<Renderer> renderer;
    vulkan::VulkanDevice* device = nullptr;
    core::World world;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    RTEffectPipeline pipeline;
    RTEffectImage image;
    std::unique_ptr<vulkan::VulkanBuffer> readback;
    std::uint32_t frameCounter = 0;
    // Read at recording time by the trace and later by the CPU comparison, so it must not change
    // between a frame and its check.
    Push push{};
};

TEST_F(RTEffectRecipeGpuTest, PrimaryRaysMatchACpuCastThroughEachSlotsOwnGeometry) {
    // "Start-up": slot 0 a box; slot 10 a box whose marked normals are then
    // taken away, so its elements name the first valid slot's normals.
    ASSERT_TRUE(renderer->UploadMesh(0, MeshData::CreateBox(1.0f)));
    // The marker is unlike any face normal, so a hit that still read this slot's released normals
    // would fail the comparison. Both slots hold the same unit box, so this slot's indices fetch
    // the right face normals from slot 0's buffer.
    ASSERT_TRUE(renderer->UploadMesh(10, MarkedBox({0.0f, 0.6f, 0.8f})));
    renderer->rtScene->ReleaseNormalBuffer(10);
    // Both calls come after the uploads and the release, so the set is written from the slots as
    // they now stand, and before CreateProbeEffect, which takes the TLAS handle and the set's
    // layout.
    ASSERT_TRUE(renderer->CreateTLAS());
    ASSERT_TRUE(renderer->WriteRTChitSet());
    EXPECT_FALSE(renderer->rtScene->ChitSetStale());
    CreateProbeEffect();
    // A failed ASSERT inside the helper only leaves the helper, so the test itself stops here when
    // there is no pipeline.
    ASSERT_NE(pipeline.pipeline, VK_NULL_HANDLE);

    const glm::vec3 eye(1.0f, 2.5f, 6.0f);
    const glm::mat4 viewProj =
        glm::perspective(glm::radians(55.0f), 1.0f, 0.1f, 100.0f) * glm::lookAt(eye, glm::vec3(0.0f), {0, 1, 0});
    // No flip of y is needed: the shader and the CPU cast both start from this one inverse, so the
    // picture only has to agree with itself.
    push.invViewProj = glm::inverse(viewProj);
    push.cameraPos = glm::vec4(eye, 0.0f);
    // The first component is the longest ray distance, far beyond the boxes; kRayGen's own code
    // reads none of the others.
    push.params = glm::vec4(1000.0f, 0.125f, 0.0f, 0.0f);

    // Two instances share slot 0 and one uses slot 10, so the picture depends on the custom index
    // and not on the instance's position in the TLAS.
    std::vector<Box> boxes = {{{0.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 1.5f}, 0},
                              {{-2.5f, 0.5f, -1.0f}, {1.0f, 2.0f, 1.0f}, 0},
                              {{0.0f, -1.5f, 1.0f}, {5.0f, 0.5f, 2.0f}, 10}};
    SpawnBoxes(boxes);
    // No overrides: slot 10 must show plain face normals, although it was uploaded with a marker.
    ExpectMatchesCpuCast(TraceFrame(), boxes, {});
    EXPECT_EQ(renderer->rtScene->InstanceCount(), 3u);

    // After start-up: slot 9 gets a box whose normals are all a marker. The
    // upload marks the set stale; the next frame start rewrites it.
    const glm::vec3 marker(0.0f, 0.6f, -0.8f);
    ASSERT_TRUE(renderer->UploadMesh(9, MarkedBox(marker)));
    EXPECT_TRUE(renderer->rtScene->ChitSetStale());
    // TraceFrame has waited for its fence, so no submitted frame is still using the set while it
    // is rewritten. The probe's pipeline stays as it is.
    renderer->rtScene->RewriteStaleChitSet(*renderer->device, renderer->meshes->Slots(),
                                           RtSceneSetAllocatorOf(*renderer));
    EXPECT_FALSE(renderer->rtScene->ChitSetStale());
    const Box added{{2.6f, 0.2f, 0.5f}, {1.2f, 1.2f, 1.2f}, 9};
    boxes.push_back(added);
    SpawnBoxes({added});
    // Only slot 9 expects the marker; the older boxes must look as before, which shows that the
    // rewrite kept their elements.
    ExpectMatchesCpuCast(TraceFrame(), boxes, {{9u, marker}});
    EXPECT_EQ(renderer->rtScene->InstanceCount(), 4u);

    // Two frames in flight on the one structure and scratch buffer: the next
    // frame's build waits for this frame's trace, so the traced picture
    // stays whole.
    SubmitFrame(0, true);
    // This frame rebuilds the TLAS but neither traces nor copies, so the shared read-back buffer
    // still holds frame 0's picture when it is read last.
    SubmitFrame(1, false);
    (void)WaitForFrame(1);
    ExpectMatchesCpuCast(WaitForFrame(0), boxes, {{9u, marker}});
}

}  // namespace
}  // namespace kavo::test
