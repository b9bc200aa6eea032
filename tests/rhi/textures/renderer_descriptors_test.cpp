/*
 * Checks, through a live renderer, how descriptor sets are allocated, how the per-frame scene
 * buffers are filled and how environment descriptors are written. Pool exhaustion is made
 * repeatable by swapping the renderer's allocation function pointer for one that counts sets per
 * pool; the fixture restores the driver's function before its base class tears down. The scene
 * tests set renderer state, call UpdateSceneUniforms and read back the buffers of the chosen frame
 * slot. The environment test borrows the white texture's view and sampler and leaves it to
 * validation to report a bad write.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include <glm/ext/matrix_clip_space.hpp>

#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "engine/rhi/scene_ubo.h"
#include "engine/rhi/scene_uniforms.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

using rhi::EnvironmentSet;
using rhi::Renderer;
using rhi::SceneUBO;

// The result points at the renderer's own layout handle, so it must not outlive the renderer.
// AllocateDescriptorSets may rewrite descriptorPool in it, which is why the overflow test builds a
// fresh one for each allocation.
VkDescriptorSetAllocateInfo TextureSetInfo(Renderer& r, VkDescriptorPool pool) {
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &r.vk->textureSetLayout;
    return info;
}

// A strict driver: every pool holds at most 321 sets (a pool made by a test
// with maxSets 1 holds one) and says so with VK_ERROR_OUT_OF_POOL_MEMORY.
struct StrictPools {
    // Sets counted per pool since the last UseStrictPools. It is static because the Vulkan-style
    // function pointer carries no user data.
    static inline std::map<VkDescriptorPool, std::uint32_t> used;
    static inline VkDescriptorPool tinyPool = VK_NULL_HANDLE;
    static VKAPI_ATTR VkResult VKAPI_CALL Allocate(VkDevice device, const VkDescriptorSetAllocateInfo* info,
                                                   VkDescriptorSet* sets) {
        // The limit is chosen by handle: tinyPool allows one set, any other pool 321. With 321
        // already counted, a request for one more gives 322 and is refused before the driver sees
        // it, so a lenient driver cannot hide the overflow path.
        const std::uint32_t limit = info->descriptorPool == tinyPool ? 1u : 321u;
        std::uint32_t& count = used[info->descriptorPool];
        if (count + info->descriptorSetCount > limit) {
            return VK_ERROR_OUT_OF_POOL_MEMORY;
        }
        count += info->descriptorSetCount;
        return vkAllocateDescriptorSets(device, info, sets);
    }
};

class DescriptorTest : public RendererGpuTest {
protected:
    void UseStrictPools() {
        // Counts from an earlier test must go, since a driver may reuse a pool handle and a new
        // pool would then start out partly full.
        StrictPools::used.clear();
        renderer->vk->allocateDescriptorSets = &StrictPools::Allocate;
    }
    void TearDown() override {
        // The driver's function goes back first, while the renderer is still there to be changed.
        // tinyPool is static and outlives the test, so a stale handle could limit a later pool to
        // one set.
        renderer->vk->allocateDescriptorSets = vkAllocateDescriptorSets;
        StrictPools::tinyPool = VK_NULL_HANDLE;
        RendererGpuTest::TearDown();
    }
};

TEST_F(DescriptorTest, InfrastructureHoldsTheLayoutsAndTheMainPool) {
    const rhi::RendererVulkanObjects& vk = *renderer->vk;
    EXPECT_NE(vk.textureSetLayout, VK_NULL_HANDLE);
    EXPECT_NE(vk.sceneSetLayout, VK_NULL_HANDLE);
    EXPECT_NE(vk.shadowSetLayout, VK_NULL_HANDLE);
    EXPECT_NE(vk.skySetLayout, VK_NULL_HANDLE);
    EXPECT_NE(vk.descriptorPool, VK_NULL_HANDLE);
    EXPECT_EQ(vk.descriptorPoolMaxSets, 321u);
    // Checked with ASSERT because the lines below index the first four entries.
    ASSERT_GE(vk.descriptorPoolSizes.size(), 4u);
    EXPECT_EQ(vk.descriptorPoolSizes[0].type, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    EXPECT_EQ(vk.descriptorPoolSizes[0].descriptorCount, 3239u);
    EXPECT_EQ(vk.descriptorPoolSizes[1].descriptorCount, 2u);
    EXPECT_EQ(vk.descriptorPoolSizes[2].descriptorCount, 6285u);
    EXPECT_EQ(vk.descriptorPoolSizes[3].descriptorCount, 41u);
    // The fifth pool size exists for devices with acceleration structures; elsewhere that type may
    // not be valid in a pool, so the check depends on the capability.
    if (renderer->device->GetCaps().accelStruct) {
        ASSERT_EQ(vk.descriptorPoolSizes.size(), 5u);
        EXPECT_EQ(vk.descriptorPoolSizes[4].type, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
        EXPECT_EQ(vk.descriptorPoolSizes[4].descriptorCount, 3u);
    }
    EXPECT_NE(renderer->textureTable->Bindless(), nullptr);
}

TEST_F(DescriptorTest, AnExhaustedMainPoolOverflowsIntoNewPools) {
    UseStrictPools();
    LogCapture log;
    const std::size_t poolsBefore = renderer->vk->overflowDescriptorPools.size();
    // The main pool holds 321 sets; two more pools' worth forces two overflows.
    std::size_t created = 0;
    VkDescriptorPool lastPool = VK_NULL_HANDLE;
    // By the strict count the main pool refuses allocation 321 (counted from 0) and the first
    // overflow pool refuses allocation 642, so 700 attempts are enough, and the loop ends at the
    // second overflow.
    for (int i = 0; i < 700 && created < 2; ++i) {
        VkDescriptorSetAllocateInfo info = TextureSetInfo(*renderer, renderer->vk->descriptorPool);
        VkDescriptorSet set = VK_NULL_HANDLE;
        ASSERT_EQ(renderer->AllocateDescriptorSets(&info, &set), VK_SUCCESS) << "allocation " << i;
        ASSERT_NE(set, VK_NULL_HANDLE);
        // The pool list grows by one when an allocation overflows. Comparing with poolsBefore +
        // created notices each new pool once, whatever the renderer had before the test.
        if (renderer->vk->overflowDescriptorPools.size() > poolsBefore + created) {
            ++created;
            // The caller's info now names the pool that served it.
            EXPECT_EQ(info.descriptorPool, renderer->vk->overflowDescriptorPools.back());
            lastPool = info.descriptorPool;
        }
    }
    ASSERT_EQ(created, 2u) << "the device never reported the pool exhausted";
    EXPECT_TRUE(log.Has("Descriptor pool exhausted (strict driver); overflow pool #" + std::to_string(poolsBefore + 1) +
                        " created (321 sets)"));
    EXPECT_TRUE(log.Has("Descriptor pool exhausted (strict driver); overflow pool #" + std::to_string(poolsBefore + 2) +
                        " created (321 sets)"));
    // Allocations naming the main pool go on in the newest overflow pool
    // without making another one.
    VkDescriptorSetAllocateInfo info = TextureSetInfo(*renderer, renderer->vk->descriptorPool);
    VkDescriptorSet set = VK_NULL_HANDLE;
    EXPECT_EQ(renderer->AllocateDescriptorSets(&info, &set), VK_SUCCESS);
    // The loop stopped right after the second overflow pool served its first set, so that pool
    // still has room and no third one is needed.
    EXPECT_EQ(info.descriptorPool, lastPool);
    EXPECT_EQ(renderer->vk->overflowDescriptorPools.size(), poolsBefore + 2);
}

TEST_F(DescriptorTest, APrivatePoolIsNeverExtended) {
    const VkDevice device = renderer->device->GetDevice();
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool), VK_SUCCESS);
    UseStrictPools();
    // Must name the pool before the first allocation, or the strict limit would be 321 and the
    // second allocation would not be refused by it.
    StrictPools::tinyPool = pool;
    const std::size_t poolsBefore = renderer->vk->overflowDescriptorPools.size();
    VkDescriptorSet sets[2] = {};
    VkDescriptorSetAllocateInfo info = TextureSetInfo(*renderer, pool);
    EXPECT_EQ(renderer->AllocateDescriptorSets(&info, &sets[0]), VK_SUCCESS);
    // The pool belongs to the caller, so the error is handed back as it is: the info still names
    // the same pool and no overflow pool appears.
    EXPECT_EQ(renderer->AllocateDescriptorSets(&info, &sets[1]), VK_ERROR_OUT_OF_POOL_MEMORY);
    EXPECT_EQ(info.descriptorPool, pool);
    EXPECT_EQ(renderer->vk->overflowDescriptorPools.size(), poolsBefore);
    // Destroying the pool also frees the set allocated from it.
    vkDestroyDescriptorPool(device, pool, nullptr);
}

TEST_F(DescriptorTest, SceneBuffersAndSetsForBothFrameSlots) {
    LogCapture log;
    ASSERT_TRUE(renderer->CreateSceneBuffers());
    EXPECT_TRUE(log.Has("Scene UBOs, light SSBOs, and bone SSBOs created"));
    for (std::uint32_t slot = 0; slot < Renderer::kFramesInFlight; ++slot) {
        const rhi::SceneFrameBuffers& b = renderer->sceneBuffers[slot];
        struct Expect {
            const rhi::vulkan::VulkanBuffer* buffer;
            std::uint64_t size;
        };
        // Several sizes follow from the reads in these tests: 64 point lights of 48 bytes make
        // 3072, 256 bone matrices of 64 bytes make 16384, 3456 clusters with two 32-bit words make
        // 27648, and one bit per cluster makes 432.
        const Expect expects[] = {
            {b.sceneUniforms.get(), 2128},     {b.pointLights.get(), 3072},     {b.bones.get(), 16384},
            {b.instances.get(), 458752},       {b.spotLights.get(), 2048},      {b.areaLights.get(), 1536},
            {b.clusterRanges.get(), 27648},    {b.lightIndices.get(), 131072},  {b.clusterOccupancy.get(), 432},
            {b.indirectCommands.get(), 11380}, {b.cullCandidates.get(), 589824}};
        for (const Expect& e : expects) {
            ASSERT_NE(e.buffer, nullptr);
            EXPECT_EQ(e.buffer->GetSize(), e.size);
            // ReadbackData is used on these buffers straight from the CPU, and the per-frame
            // updates write them the same way.
            EXPECT_TRUE(e.buffer->IsHostVisible());
        }
        std::vector<glm::mat4> bones(256);
        ASSERT_TRUE(b.bones->ReadbackData(bones.data(), 16384, 0));
        // New bone buffers start as identity matrices; the first and last of the 256 show that the
        // fill covers the whole buffer.
        EXPECT_EQ(bones.front(), glm::mat4(1.0f));
        EXPECT_EQ(bones.back(), glm::mat4(1.0f));
        EXPECT_NE(renderer->vk->sceneSets[slot], VK_NULL_HANDLE);
    }
}

TEST_F(DescriptorTest, SceneUniformsReachTheFrameSlotsBuffers) {
    ASSERT_TRUE(renderer->CreateSceneBuffers());
    Renderer& r = *renderer;
    // Selects the slot that UpdateSceneUniforms writes, and so the buffers read back below must be
    // those of slot 1.
    r.frameIndex = 1;
    r.cameraView = glm::mat4(1.0f);
    r.cameraProjection = glm::perspectiveLH_ZO(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 500.0f);
    // One light more than the 64 that fit, to show the clamp. Light i sits at depth 10 + i, so the
    // last one kept, index 63, is at 73. The first two cast shadows.
    r.pointLights.assign(65, rhi::PointLightEntry{});
    for (std::size_t i = 0; i < r.pointLights.size(); ++i) {
        r.pointLights[i].position = {0.0f, 0.0f, 10.0f + static_cast<float>(i)};
        r.pointLights[i].radius = 1.0f;
        r.pointLights[i].castShadows = i < 2;
    }
    r.spotLights.assign(3, rhi::SpotLightEntry{});
    // Only the third spot light casts a shadow, so three lights are counted but one shadow.
    r.spotLights[2].castShadows = true;
    r.areaLights.clear();
    core::AreaLight area;
    area.twoSided = true;
    r.SubmitAreaLight(area, {1.0f, 2.0f, 3.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    r.sunDirection = {1.0f, 0.0f, 0.0f};
    r.settings.sunSpin = 90.0f;
    r.settings.sunSpinTimeValid = true;
    // Pretend the last spin step ran two seconds ago.
    r.sunSpinLastTimeNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() -
        2'000'000'000;
    r.settings.reflectionProbeCount = 7;
    r.sceneEffects.shadowPipelineReady = true;
    r.sceneEffects.cascadeSplits = {5.0f, 10.0f, 20.0f, 40.0f};
    // Deliberately unlike the camera matrices above, so the checks show that the uniform takes the
    // matrix passed in and not one rebuilt from view and projection.
    const glm::mat4 viewProj(2.0f);
    r.UpdateSceneUniforms(viewProj, {7.0f, 8.0f, 9.0f});

    EXPECT_EQ(r.lastViewProj, viewProj);
    // 90 degrees a second over two seconds turns x from 1 to -1. The tolerance of 1e-3 allows
    // about 2.5 degrees more, or roughly 28 ms between taking the time above and the update.
    EXPECT_NEAR(r.sunDirection.x, -1.0f, 1e-3f);  // 180 degrees further round
    EXPECT_TRUE(r.settings.sunSpinTimeValid);

    const rhi::SceneFrameBuffers& b = r.sceneBuffers[1];
    SceneUBO ubo;
    ASSERT_TRUE(b.sceneUniforms->ReadbackData(&ubo, sizeof(ubo), 0));
    EXPECT_EQ(ubo.viewProjection, viewProj);
    EXPECT_EQ(ubo.cameraPos, glm::vec3(7.0f, 8.0f, 9.0f));
    EXPECT_EQ(ubo.pointLightCount, 64);
    EXPECT_EQ(ubo.spotLightCount, 3);
    EXPECT_EQ(ubo.spotShadowCount, 1);
    EXPECT_EQ(ubo.areaLightCount, 1);
    EXPECT_EQ(ubo.shadowCascadeCount, 4);
    EXPECT_EQ(ubo.cascadeSplits, glm::vec4(5.0f, 10.0f, 20.0f, 40.0f));
    EXPECT_EQ(ubo.reflectionProbeMode, glm::vec4(0.0f, 6.0f, 4.0f, 0.0f));
    EXPECT_EQ(ubo.clusterParams, glm::vec4(16.0f, 9.0f, 24.0f, 1.0f));
    // The same near and far distances as the projection set above.
    EXPECT_EQ(ubo.clusterDepth, glm::vec4(0.1f, 500.0f, 0.0f, 0.0f));
    EXPECT_EQ(ubo.clusterStochastic, glm::vec4(8.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(ubo.vsmLevelExtents, glm::vec4(25.0f, 50.0f, 100.0f, 200.0f));
    EXPECT_EQ(ubo.rtGI, glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));

    std::vector<rhi::PointLightData> points(64);
    ASSERT_TRUE(b.pointLights->ReadbackData(points.data(), 64 * 48, 0));
    // Shadow casters are numbered in order, 0 and 1; a light without a shadow gets -1.
    EXPECT_EQ(points[0].shadowParams.x, 0.0f);
    EXPECT_EQ(points[1].shadowParams.x, 1.0f);
    EXPECT_EQ(points[2].shadowParams.x, -1.0f);
    EXPECT_EQ(points[63].positionAndRadius.z, 73.0f);

    // The 65th light is in no cluster; the ranges cover every index.
    std::vector<std::uint32_t> ranges(2 * 3456);
    ASSERT_TRUE(b.clusterRanges->ReadbackData(ranges.data(), ranges.size() * 4, 0));
    // Each cluster has an offset and a count. The last cluster's offset plus its count gives the
    // length of the whole index list, since the lists follow one another in cluster order.
    const std::uint32_t total = ranges[2 * 3455] + ranges[2 * 3455 + 1];
    // An empty list would let the index loop below pass without checking anything.
    ASSERT_GT(total, 0u);
    std::vector<std::uint32_t> indices(total);
    ASSERT_TRUE(b.lightIndices->ReadbackData(indices.data(), total * 4, 0));
    for (const std::uint32_t index : indices) {
        EXPECT_LT(index, 64u);
    }
    std::vector<std::uint32_t> occupancy(108);
    ASSERT_TRUE(b.clusterOccupancy->ReadbackData(occupancy.data(), 432, 0));
    for (std::uint32_t c = 0; c < 3456; ++c) {
        // One bit per cluster, set when its light count is above zero: cluster 40 is bit 8 of word
        // 1. The 108 words hold exactly 3456 bits, the 16 x 9 x 24 grid.
        EXPECT_EQ((occupancy[c / 32] >> (c % 32)) & 1u, ranges[2 * c + 1] > 0 ? 1u : 0u) << "cluster " << c;
    }

    rhi::AreaLightRecord areaRecord;
    ASSERT_TRUE(b.areaLights->ReadbackData(&areaRecord, 96, 0));
    EXPECT_EQ(areaRecord.rangeFalloffTwoSided.z, 1.0f);

    r.settings.sunSpin = 0.0f;  // stops the spin clock
    // The TAA jitter reaches only the drawing matrix; lastViewProj, which the
    // cascade fit, culling and sky read, stays unjittered.
    r.taaJitter = {0.25f, -0.5f};
    // frameIndex is still 1, so this second update overwrites the same buffers and b can be read
    // again.
    r.UpdateSceneUniforms(viewProj, {});
    EXPECT_FALSE(r.settings.sunSpinTimeValid);
    ASSERT_TRUE(b.sceneUniforms->ReadbackData(&ubo, sizeof(ubo), 0));
    EXPECT_EQ(ubo.viewProjection, rhi::JitterViewProjection(viewProj, r.taaJitter));
    EXPECT_NE(ubo.viewProjection, viewProj);
    EXPECT_EQ(r.lastViewProj, viewProj);
    r.taaJitter = glm::vec2(0.0f);
    r.pointLights.clear();
    r.spotLights.clear();
    r.areaLights.clear();
    r.sceneEffects = rhi::SceneEffectState{};
    r.settings = rhi::RendererSettings{};
    r.frameIndex = 0;
}

TEST_F(DescriptorTest, EnvironmentWritersBindWhatExistsAndSkipTheRest) {
    Renderer& r = *renderer;
    // Nothing to write into yet: every writer is a no-op.
    r.WriteSkyViewLUTDescriptor();
    r.WriteMeshSDFDescriptors();
    r.WriteProbeUpsampleSkyDescriptor();

    const VkDevice device = r.device->GetDevice();
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // Bindings 2 to 9 each hold one image, except 5, which is an array with an entry per mesh SDF.
    for (std::uint32_t b = 2; b <= 9; ++b) {
        bindings.push_back({b, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, b == 5 ? rhi::kMeshSdfCount : 1u,
                            VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    }
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = static_cast<std::uint32_t>(bindings.size());
    layoutInfo.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &layout), VK_SUCCESS);
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = r.vk->descriptorPool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    ASSERT_EQ(r.AllocateDescriptorSets(&info, &set), VK_SUCCESS);
    // This is the one environment set that exists here; the writers must pass over the others,
    // which are still null.
    r.vk->environmentSets[static_cast<std::size_t>(EnvironmentSet::TaaPong)] = set;

    const rhi::vulkan::VulkanTexture& white = *r.textureTable->Entries()[0].texture;
    rhi::EnvironmentImages& images = r.vk->environmentImages;
    // One valid view and sampler serve every image, because the test is about which descriptors
    // get written and not about what they show.
    images.compositeSampler = white.GetSampler();
    images.skyViewLut = white.GetView();
    images.aerialLut = white.GetView();
    images.sdfSampler = white.GetSampler();
    images.globalSdf = white.GetView();
    images.screenProbe = {white.GetView(), white.GetSampler()};
    images.probeUpsample = {white.GetView(), white.GetSampler()};
    images.surfaceCache = {white.GetView(), white.GetSampler()};
    images.meshSdfViews.fill(white.GetView());
    images.meshSdfViews[568] = VK_NULL_HANDLE;  // 568 of 569: the array is left alone
    r.WriteSkyViewLUTDescriptor();
    r.WriteAerialLUTDescriptor();
    r.WriteVSMAtlasDescriptor();  // no atlas: skipped
    r.WriteMeshSDFDescriptors();
    r.WriteGlobalSDFDescriptor();
    r.WriteScreenProbeDescriptor();
    r.WriteProbeUpsampleDescriptor();
    r.WriteSurfaceCacheDescriptor();
    r.WriteProbeUpsampleSkyDescriptor();  // no sky set: skipped
    images.meshSdfViews[568] = white.GetView();
    r.WriteMeshSDFDescriptors();
    // Any write with a null handle or a wrong binding would have been
    // reported by validation, which fails the test.

    r.vk->environmentSets = {};
    images = rhi::EnvironmentImages{};
    // The set was dropped from environmentSets first: Vulkan forbids updating a descriptor set
    // once its layout is destroyed, so no writer may still find it.
    vkDestroyDescriptorSetLayout(device, layout, nullptr);
}

}  // namespace
}  // namespace kavo::test
