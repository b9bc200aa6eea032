/*
 * Checks how pipeline descriptions become Vulkan state and whether pipelines can be created from
 * them. The plain TEST cases need no device: they pass a description and a hand-made DeviceCaps to
 * ResolveGraphicsPipelineState and compare the returned struct. The VulkanPipelineTest cases run
 * on the device that the fixture supplies, load shaders by name and look at whether creation
 * succeeds or fails, not at anything drawn. Rejections are paired with a log capture where it
 * matters if they are silent or reported.
 */
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"

#include <gtest/gtest.h>

#include "engine/rhi/private/vulkan/resources/vulkan_format.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/rhi_test_support.h"
#include "tests/rhi/rhi_test_work.h"

namespace kavo::test {
namespace {

using namespace rhi::vulkan;
using rhi::Format;

TEST(GraphicsPipelineState, DefaultsAndFallbacks) {
    // The wireframe and shading-rate fallbacks below rely on both capabilities being false in a
    // default DeviceCaps.
    DeviceCaps caps;
    const GraphicsPipelineState defaults = ResolveGraphicsPipelineState(rhi::GraphicsPipelineDesc{}, caps);
    EXPECT_EQ(defaults.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
    EXPECT_EQ(defaults.cullMode, static_cast<VkCullModeFlags>(VK_CULL_MODE_BACK_BIT));
    EXPECT_EQ(defaults.depthCompare, VK_COMPARE_OP_LESS);
    EXPECT_EQ(defaults.colorAttachmentCount, 1u);
    EXPECT_EQ(defaults.colorFormats[0], VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(defaults.depthFormat, VK_FORMAT_UNDEFINED);
    EXPECT_EQ(defaults.flags, 0u);

    // Numbers without a mapping must still resolve to a usable state. Two of them come through
    // unchanged: Vulkan also numbers ONE_MINUS_SRC_ALPHA as 7 and the MAX blend operation as 4.
    rhi::GraphicsPipelineDesc odd;
    odd.topology = 7;
    odd.cullMode = 9;
    odd.frontFace = 5;
    odd.depthCompare = 8;
    odd.srcColorBlend = 10;
    odd.colorBlendOp = 5;
    odd.dstAlphaBlend = 7;
    odd.alphaBlendOp = 4;
    odd.wireframe = true;
    odd.fragmentShadingRate = true;
    const GraphicsPipelineState s = ResolveGraphicsPipelineState(odd, caps);
    EXPECT_EQ(s.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
    // An unmapped cull mode turns culling off, whereas an untouched description culls back faces,
    // so a fallback need not equal the default.
    EXPECT_EQ(s.cullMode, static_cast<VkCullModeFlags>(VK_CULL_MODE_NONE));
    EXPECT_EQ(s.frontFace, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    EXPECT_EQ(s.depthCompare, VK_COMPARE_OP_LESS);
    EXPECT_EQ(s.srcColorBlend, VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(s.colorBlendOp, VK_BLEND_OP_ADD);
    EXPECT_EQ(s.dstAlphaBlend, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(s.alphaBlendOp, VK_BLEND_OP_MAX);
    EXPECT_EQ(s.polygonMode, VK_POLYGON_MODE_FILL);  // no fillModeNonSolid
    EXPECT_FALSE(s.fragmentShadingRateState);        // no shading-rate support

    // The description stays the same and just the capabilities change, so the differences below
    // come from the device side. Vulkan wants the pipeline flag when a pipeline is used in dynamic
    // rendering with a shading-rate attachment.
    caps.fillModeNonSolid = true;
    caps.attachmentShadingRate = true;
    const GraphicsPipelineState withCaps = ResolveGraphicsPipelineState(odd, caps);
    EXPECT_EQ(withCaps.polygonMode, VK_POLYGON_MODE_LINE);
    EXPECT_TRUE(withCaps.fragmentShadingRateState);
    EXPECT_EQ(withCaps.flags, static_cast<VkPipelineCreateFlags>(
                                  VK_PIPELINE_CREATE_RENDERING_FRAGMENT_SHADING_RATE_ATTACHMENT_BIT_KHR));
}

// The count is the index of the last defined format plus one, so a gap in the middle is kept:
// defined, undefined, defined gives 3. An undefined first format is the exception and gives 0,
// even with two defined formats after it.
TEST(GraphicsPipelineState, ColorAttachmentCount) {
    struct Case {
        std::array<Format, 3> formats;
        std::uint32_t count;
    };
    const Case cases[] = {
        {{Format::RGBA16Float, Format::Undefined, Format::RGBA8Unorm}, 3},
        {{Format::Undefined, Format::RGBA16Float, Format::RGBA16Float}, 0},
        {{Format::RGBA16Float, Format::RG16Float, Format::Undefined}, 2},
        {{Format::RGBA8Srgb, Format::Undefined, Format::Undefined}, 1},
    };
    for (const Case& c : cases) {
        rhi::GraphicsPipelineDesc desc;
        desc.colorFormats = c.formats;
        const GraphicsPipelineState s = ResolveGraphicsPipelineState(desc, DeviceCaps{});
        EXPECT_EQ(s.colorAttachmentCount, c.count);
        for (std::uint32_t i = 0; i < 3; ++i) {
            // Slots past the count must be cleared. In the case with count 0, the two RGBA16Float
            // entries may not leak into the result.
            EXPECT_EQ(s.colorFormats[i], i < c.count ? ToVkFormat(c.formats[i]) : VK_FORMAT_UNDEFINED);
        }
    }
}

class VulkanPipelineTest : public RhiDeviceTest {};

TEST_F(VulkanPipelineTest, GraphicsPipelinesOfSeveralShapes) {
    auto vertex = LoadShader(*device, "fullscreen_triangle.vert", rhi::ShaderStage::Vertex);
    auto fragment = LoadShader(*device, "solid_color.frag", rhi::ShaderStage::Fragment);
    // The descriptions below take raw pointers from these two owners, so both must be valid and
    // stay alive until the pipelines are created.
    ASSERT_TRUE(vertex && fragment);
    EXPECT_EQ(vertex->GetStage(), rhi::ShaderStage::Vertex);

    // A vertex shader alone is enough when nothing writes colour: no fragment shader is set and
    // the three colour slots are undefined.
    rhi::GraphicsPipelineDesc depthOnly;
    depthOnly.vertexShader = vertex.get();
    depthOnly.colorFormats = {Format::Undefined, Format::Undefined, Format::Undefined};
    depthOnly.depthFormat = Format::D32Float;
    depthOnly.depthTest = depthOnly.depthWrite = true;
    EXPECT_NE(device->CreateGraphicsPipeline(depthOnly), nullptr);

    rhi::GraphicsPipelineDesc three;
    three.vertexShader = vertex.get();
    three.fragmentShader = fragment.get();
    // This has the gap in the middle that ColorAttachmentCount resolves to three slots. Wireframe
    // is requested without asking the device, because the resolve step turns it into filled
    // polygons where lines are not available.
    three.colorFormats = {Format::RGBA16Float, Format::Undefined, Format::RGBA8Unorm};
    three.blendEnable = true;
    three.srcColorBlend = 6;
    three.dstColorBlend = 7;
    three.wireframe = true;
    three.topology = 4;
    three.vertexBindings = {{0, 16, false}, {1, 64, true}};
    three.vertexAttributes = {{0, 0, Format::RGBA32Float, 0}, {1, 1, Format::RG32Float, 8}};
    auto copy = three;  // the record copies whole
    EXPECT_NE(device->CreateGraphicsPipeline(copy), nullptr);
}

TEST_F(VulkanPipelineTest, ComputeAndMeshPipelines) {
    LogCapture log;
    // A description without a shader is refused with a null result and no log line.
    EXPECT_EQ(device->CreateComputePipeline(rhi::ComputePipelineDesc{}), nullptr);
    EXPECT_TRUE(log.Lines().empty());

    VulkanComputePipeline empty;
    // The layout getter still returns a null handle after the failure, so a refused Initialize
    // leaves no half-made object visible.
    EXPECT_FALSE(empty.Initialize(device, nullptr, {}));
    EXPECT_EQ(empty.GetLayout(), VK_NULL_HANDLE);

    auto compute = LoadShader(*device, "buffer_fill.comp", rhi::ShaderStage::Compute);
    ASSERT_NE(compute, nullptr);
    // One storage buffer at binding 0, visible to the compute stage. The set layout is created
    // here directly and stays the test's own to destroy.
    VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = 1;
    layoutInfo.pBindings = &binding;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorSetLayout(device->GetDevice(), &layoutInfo, nullptr, &setLayout), VK_SUCCESS);
    {
        // The inner scope ends the pipeline's life before the set layout it was built with is
        // destroyed.
        VulkanComputePipeline direct;
        EXPECT_TRUE(direct.Initialize(device, compute.get(), {setLayout}));
        EXPECT_NE(direct.GetPipeline(), VK_NULL_HANDLE);
        EXPECT_NE(direct.GetLayout(), VK_NULL_HANDLE);
    }
    vkDestroyDescriptorSetLayout(device->GetDevice(), setLayout, nullptr);

    auto mesh = LoadShader(*device, "meshlet_triangle.mesh", rhi::ShaderStage::Mesh);
    auto fragment = LoadShader(*device, "flat_white.frag", rhi::ShaderStage::Fragment);
    ASSERT_TRUE(mesh && fragment);
    // The missing fragment shader must be refused on any device, which is why this check stands
    // outside the capability test. The null argument after it is no obstacle, as the successful
    // calls below pass it too.
    VulkanMeshShaderPipeline missing;
    EXPECT_FALSE(
        missing.Initialize(device, mesh.get(), nullptr, nullptr, {}, 0, Format::RGBA8Unorm, Format::Undefined));
    // Creation can succeed only where mesh shaders are available. The two calls cover an undefined
    // and a defined last format, with 0 and 16 as the argument before the formats.
    if (device->GetCaps().meshShader) {
        VulkanMeshShaderPipeline noPush;
        EXPECT_TRUE(noPush.Initialize(device, mesh.get(), fragment.get(), nullptr, {}, 0, Format::RGBA8Unorm,
                                      Format::Undefined));
        VulkanMeshShaderPipeline twoTargets;
        EXPECT_TRUE(twoTargets.Initialize(device, mesh.get(), fragment.get(), nullptr, {}, 16, Format::RGBA8Unorm,
                                          Format::R32Uint));
    }
}

TEST_F(VulkanPipelineTest, ShaderModulesRejectNonSpirv) {
    LogCapture log;
    // Eight words make 32 bytes, the size quoted in the expected message. The length is a multiple
    // of four, as SPIR-V needs, so the contents have to give it away: the first word is not the
    // SPIR-V magic number.
    const std::uint32_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(device->CreateShaderModule(rhi::ShaderStage::Vertex, junk, sizeof(junk)), nullptr);
    EXPECT_EQ(device->CreateShaderModule(rhi::ShaderStage::Vertex, nullptr, 0), nullptr);
    EXPECT_TRUE(log.Has("Shader module rejected: 32 bytes are not SPIR-V"));
    // An unknown shader name yields an empty result that the caller can test for.
    EXPECT_TRUE(FindEmbeddedShader("no_such.comp").empty());
}

}  // namespace
}  // namespace kavo::test
