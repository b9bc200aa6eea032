// The surface-cache lookup that the distance-field tracers include, run on
// lavapipe against a composed global volume and a baked cache: the hit's
// entity from the volume, the card its local normal faces, the card
// coordinates of its local position.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/glsl_compiler.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/surface_cache/surface_cache.h"
#include "engine/rhi/private/surface_cache/surface_cache_cards.h"
#include "tests/rhi/sdf/aurora_gpu_fixture.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// A query takes two vec4s, the world hit and then the world normal, and the result overwrites the
// first. With a local size of 1, invocation i owns entries 2i and 2i + 1, so the dispatch must
// launch one group per query. AuroraEntity has to match the layout of the records bound at binding
// 2, or the inverse matrices would be read from the wrong offsets.
constexpr const char* kQueryShader = R"(#version 460
#extension GL_GOOGLE_include_directive : require
layout(local_size_x = 1) in;
layout(set = 0, binding = 0) uniform sampler3D auroraGlobalSDF;
layout(set = 0, binding = 1) uniform sampler2DArray auroraSurfaceCache;
struct AuroraEntity {
    mat4 invModel;
    uvec4 meshID;
};
layout(std430, set = 0, binding = 2) readonly buffer AuroraEntities {
    AuroraEntity auroraEntities[];
};
layout(std430, set = 0, binding = 3) buffer Queries {
    vec4 queries[];
};
#include "aurora_surface_cache_sample.glsl"
void main() {
    uint i = gl_GlobalInvocationID.x;
    queries[2 * i] = AuroraSurfaceCacheSample(queries[2 * i].xyz, queries[2 * i + 1].xyz);
}
)";

// Card-space coordinate of texel i's centre (-1.5..1.5 over 64 texels).
float TexelCentre(std::uint32_t i) {
    // Undoes the card mapping local / 3 + 0.5. Texel 40 gives (40.5 / 32 - 1) * 1.5 = 0.3984,
    // which maps back to 0.6328, or 40.5 texels: exactly a centre, where linear filtering returns
    // that texel unblended.
    return ((static_cast<float>(i) + 0.5f) / 32.0f - 1.0f) * 1.5f;
}

class SurfaceCacheSampleTest : public AuroraGpuTest {};

TEST_F(SurfaceCacheSampleTest, HitsReadTheCardTheirLocalNormalFaces) {
    // These three blocks create only what the renderer does not have yet, so the test also runs on
    // one that is already set up.
    if (!renderer->distanceFields->HasComposePipeline()) {
        ASSERT_TRUE(renderer->CreateAuroraGlobalSDF());
    }
    if (!renderer->atmosphere->SkyViewPipeline()) {
        ASSERT_TRUE(renderer->CreateAtmosphereLUT());
    }
    if (!renderer->surfaceCache->HasBakePipeline()) {
        ASSERT_TRUE(renderer->CreateAuroraSurfaceCache());
        ASSERT_TRUE(renderer->CreateSurfaceCacheBakePipeline());
    }
    renderer->settings.auroraGlobal = true;
    // This test's shader stands in for the screen probes, the volume's
    // reader: the compose runs only while one is on.
    renderer->settings.auroraProbes = true;
    renderer->settings.surfaceCacheRefresh = true;

    // A cube stretched along x and turned a quarter about y, a sphere and a
    // runtime slot, well apart.
    core::World world;
    // The scale applies before the turn, so the long side ends up along world z. A quarter turn
    // about +y takes local +x to world -z and local +z to world +x; the normals in the queries
    // below rely on this.
    Transform cube;
    cube.position = glm::vec3(2.0f, 1.0f, 0.0f);
    cube.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    cube.scale = glm::vec3(2.0f, 1.0f, 1.0f);
    Transform sphere;
    sphere.position = glm::vec3(-3.0f, 0.0f, 0.0f);
    Transform runtime;
    runtime.position = glm::vec3(0.0f, 0.0f, 6.0f);
    // The second value is the mesh index, which selects the layers: mesh 0 starts at layer 0, mesh
    // 2 at 12. Mesh 5 is beyond the four meshes with a tint and stands for a slot without card
    // colour.
    const std::pair<Transform, std::uint32_t> entities[] = {{cube, 0}, {sphere, 2}, {runtime, 5}};
    for (const auto& [transform, mesh] : entities) {
        const EntityID e = world.CreateEntity();
        world.AddComponent(e, transform);
        world.AddComponent(e, core::MeshComponent{mesh, 0, true, false});
    }
    // This frame produces all that the lookup reads: the global volume, the entity records of
    // frame slot 0 and the baked cards. It has to come before both the cache readback and the
    // query dispatch.
    RunFrame(0, [&] {
        renderer->DispatchSkyView();
        renderer->DispatchAuroraGlobalSDF(world);
        renderer->BakeSurfaceCache();
    });
    // All 54 layers are read at 8 bytes a texel, four half floats, so the expected colours come
    // from the bake itself rather than from a second lighting calculation here.
    const std::vector<float> cards =
        HalfsToFloats(ReadImage(renderer->surfaceCache->Cache().image, {64, 64, 1}, 54, 8));
    const auto texel = [&](std::uint32_t layer, std::uint32_t x, std::uint32_t y) {
        // Layers are stored one after another, with rows inside them and four floats per texel:
        // layer 2, x 40, y 25 starts at ((2 * 64 + 25) * 64 + 40) * 4 = 39328.
        const std::size_t i = ((layer * 64u + y) * 64u + x) * 4u;
        return glm::vec3(cards[i], cards[i + 1], cards[i + 2]);
    };

    struct Query {
        glm::vec3 hit;
        glm::vec3 normal;
        glm::vec3 expected;
        const char* what;
        float coverage = 1.0f;  // 0: no card colour there, the caller lights the hit
    };
    const glm::mat4 cubeModel = cube.GetLocalMatrix();
    // Hits are written in the cube's local space and moved to world space, scale included, so the
    // shader must undo the whole model matrix to reach the intended texel.
    const auto onCube = [&](const glm::vec3& local) { return glm::vec3(cubeModel * glm::vec4(local, 1.0f)); };
    // The sphere's top is local (0, 0.5, 0), card coordinate (0.5, 0.5), which is 32 texels in:
    // the corner shared by texels 31 and 32 on both axes. Filtering there weighs the four equally.
    // Layer 14 is mesh 2 * 6 + face 2.
    const glm::vec3 sphereTop = (texel(14, 31, 31) + texel(14, 32, 31) + texel(14, 31, 32) + texel(14, 32, 32)) * 0.25f;
    // The swapped arguments follow the card axes. Face 2 takes (x, z), face 0 takes (z, y) and
    // face 5 takes (x, y), so the +x side places texel 40 on z and 25 on y. Unequal x and y make a
    // transposed lookup read another texel.
    const Query queries[] = {
        {onCube({TexelCentre(40), 0.5f, TexelCentre(25)}), {0.0f, 1.0f, 0.0f}, texel(2, 40, 25), "cube top"},
        // The turned cube's local +x side faces world -z.
        {onCube({0.5f, TexelCentre(25), TexelCentre(40)}), {0.0f, 0.0f, -1.0f}, texel(0, 40, 25), "cube +x side"},
        {onCube({TexelCentre(23), TexelCentre(38), -0.5f}), {-1.0f, 0.0f, 0.0f}, texel(5, 23, 38), "cube -z side"},
        {{-3.0f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.0f}, sphereTop, "sphere top"},
        {{0.0f, 0.5f, 6.0f}, {0.0f, 1.0f, 0.0f}, glm::vec3(0.0f), "runtime slot", 0.0f},
    };
    std::vector<glm::vec4> data;
    for (const Query& q : queries) {
        data.emplace_back(q.hit, 1.0f);
        data.emplace_back(q.normal, 0.0f);
    }
    const std::size_t bytes = data.size() * sizeof(glm::vec4);
    auto queryBuffer = renderer->device->CreateBuffer(BufferUsage::Storage, bytes, data.data());
    ASSERT_NE(queryBuffer, nullptr);

    GlslCompileOptions options;
    // The shader text is kQueryShader; the path gives it a place in the aurora shader directory,
    // for its quoted include. Without KAVO_SOURCE_DIR the path is relative to the working
    // directory.
    options.sourcePath = std::string(std::getenv("KAVO_SOURCE_DIR") != nullptr ? std::getenv("KAVO_SOURCE_DIR") : ".") +
                         "/engine/rhi/private/vulkan/shaders/aurora/surface_cache_query.comp";
    const ShaderCompileResult compiled = CompileGLSL(kQueryShader, ShaderStage::Compute, options);
    ASSERT_FALSE(compiled.spirv.empty()) << compiled.messages;
    auto shader = renderer->device->CreateShaderModule(
        ShaderStage::Compute, reinterpret_cast<const std::uint32_t*>(compiled.spirv.data()), compiled.spirv.size());
    ASSERT_NE(shader, nullptr);
    const VkDevice device = renderer->device->GetDevice();
    // Numbers and types must agree with set 0 in kQueryShader. The descriptor writes below take
    // their types from this table.
    const VkDescriptorSetLayoutBinding bindings[] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
    };
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = 4;
    layoutInfo.pBindings = bindings;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &layout), VK_SUCCESS);
    vulkan::VulkanComputePipeline pipeline;
    ASSERT_TRUE(pipeline.Initialize(renderer->device.get(), shader.get(), {layout}));
    VkDescriptorSetAllocateInfo allocInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocInfo.descriptorSetCount = 1;
    allocInfo.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    ASSERT_EQ(renderer->vk->allocateSets(allocInfo, &set), VK_SUCCESS);
    const DistanceFields& sdf = *renderer->distanceFields;
    // The layout named here must be the one the image is in when the dispatch runs; writing the
    // descriptor performs no transition.
    const VkDescriptorImageInfo global{sdf.Sampler(), sdf.GlobalVolume().view,
                                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo cache{renderer->surfaceCache->Sampler(), renderer->surfaceCache->Cache().view,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // Slot 0 matches the frame index the compose ran with, so entities found in the volume index
    // the records written alongside it.
    const VkDescriptorBufferInfo records{sdf.EntityBuffer(0)->GetHandle(), 0, VK_WHOLE_SIZE};
    const VkDescriptorBufferInfo queryInfo{queryBuffer->GetHandle(), 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet writes[4];
    // The shared fields are filled here and the image or buffer pointers after the loop. The
    // structures they point to must stay alive until vkUpdateDescriptorSets returns.
    for (std::uint32_t b = 0; b < 4; ++b) {
        writes[b] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[b].dstSet = set;
        writes[b].dstBinding = b;
        writes[b].descriptorCount = 1;
        writes[b].descriptorType = bindings[b].descriptorType;
    }
    writes[0].pImageInfo = &global;
    writes[1].pImageInfo = &cache;
    writes[2].pBufferInfo = &records;
    writes[3].pBufferInfo = &queryInfo;
    vkUpdateDescriptorSets(device, 4, writes, 0, nullptr);

    RunFrame(0, [&] {
        const VkCommandBuffer cmd = renderer->frameSlots.commandBuffers[0]->GetHandle();
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetPipeline());
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetLayout(), 0, 1, &set, 0, nullptr);
        vkCmdDispatch(cmd, static_cast<std::uint32_t>(std::size(queries)), 1, 1);
        // Makes the shader's writes available to host reads; without it the readback could see the
        // original hit positions instead of the results.
        VkMemoryBarrier toHost{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        toHost.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                             nullptr, 0, nullptr);
    });
    std::vector<glm::vec4> results(data.size());
    ASSERT_TRUE(queryBuffer->ReadbackData(results.data(), bytes, 0));
    // Results sit at the even entries; the odd ones still hold the normals.
    for (std::size_t i = 0; i < std::size(queries); ++i) {
        const glm::vec3 got(results[2 * i]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[c], queries[i].expected[c], 1e-3f) << queries[i].what << " channel " << c;
        }
        // Coverage is compared exactly: 1 for the four card hits and 0 for the runtime slot, whose
        // black colour alone could not be told from an unlit card.
        EXPECT_EQ(results[2 * i].w, queries[i].coverage) << queries[i].what;
    }
    // The expected colours come from the same cache as the results, so an all-black bake would
    // match everywhere. This and the next check require real light and two cards that differ, so
    // that choosing the wrong one shows.
    EXPECT_GT(queries[0].expected.r, 0.5f) << "the cube's top card is lit";
    EXPECT_NE(queries[0].expected, queries[1].expected);

    // The device must have finished with the submitted work before the objects made here are
    // destroyed, the pipeline and shader at scope exit included.
    renderer->device->WaitIdle();
    vkDestroyDescriptorSetLayout(device, layout, nullptr);
}

}  // namespace
}  // namespace kavo::test
