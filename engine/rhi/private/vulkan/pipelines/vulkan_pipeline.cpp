/*
 * Builds three kinds of pipeline: graphics, compute and mesh shading. A graphics description first
 * goes through ResolveGraphicsPipelineState, which applies fallbacks and device capabilities
 * without creating anything; the other two kinds take their arguments directly. Each Initialize
 * checks its inputs, stores the device, makes the layout and then makes the pipeline over that
 * layout. The base class holds the handles, and its destructor releases whatever a finished or
 * half-finished Initialize left in them, so an object whose Initialize gave false can simply be
 * destroyed.
 */
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_format.h"

namespace kavo::rhi::vulkan {
namespace {

using core::Log;
using core::LogLevel;

// The description's numeric states use Vulkan's own values in their valid
// range; anything else takes the documented fallback.
VkBlendFactor ToBlendFactor(std::uint32_t value) {
    // 6 gives source alpha and 9 one minus destination alpha; 10 is where Vulkan's constant-colour
    // factors begin, so it becomes one.
    return value <= 9 ? static_cast<VkBlendFactor>(value) : VK_BLEND_FACTOR_ONE;
}

VkBlendOp ToBlendOp(std::uint32_t value) {
    // 4 is max, the last of the core operations; 5 becomes add.
    return value <= 4 ? static_cast<VkBlendOp>(value) : VK_BLEND_OP_ADD;
}

// Describes one shader stage, whose SPIR-V must have an entry point called main. The module is
// dereferenced unchecked, so callers test it for null first.
VkPipelineShaderStageCreateInfo StageInfo(VkShaderStageFlagBits stage, const VulkanShaderModule* module) {
    VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage = stage;
    info.module = module->GetHandle();
    info.pName = "main";
    return info;
}

// Both states are left out of the pipeline itself, so a command buffer must set viewport and
// scissor before it draws.
const VkDynamicState kDynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};

}  // namespace

// Range-checks each number before casting it, since the description's numbering matches Vulkan's
// enum values, and drops what the device capabilities do not allow. It reads only its two
// arguments, so equal inputs give equal states.
GraphicsPipelineState ResolveGraphicsPipelineState(const GraphicsPipelineDesc& desc, const DeviceCaps& caps) {
    GraphicsPipelineState state;
    state.topology =
        desc.topology <= 4 ? static_cast<VkPrimitiveTopology>(desc.topology) : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // The values are flag bits: 1 is front, 2 is back, and 3 is both bits together. 4 would be no
    // valid bit, so it culls nothing.
    state.cullMode = desc.cullMode <= 3 ? static_cast<VkCullModeFlags>(desc.cullMode)
                                        : static_cast<VkCullModeFlags>(VK_CULL_MODE_NONE);
    state.frontFace = desc.frontFace == 1 ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // Line mode needs the fillModeNonSolid feature; without it a wireframe request is drawn filled
    // and nothing is logged.
    state.polygonMode = desc.wireframe && caps.fillModeNonSolid ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    state.depthCompare = desc.depthCompare <= 7 ? static_cast<VkCompareOp>(desc.depthCompare) : VK_COMPARE_OP_LESS;
    state.srcColorBlend = ToBlendFactor(desc.srcColorBlend);
    state.dstColorBlend = ToBlendFactor(desc.dstColorBlend);
    state.colorBlendOp = ToBlendOp(desc.colorBlendOp);
    state.srcAlphaBlend = ToBlendFactor(desc.srcAlphaBlend);
    state.dstAlphaBlend = ToBlendFactor(desc.dstAlphaBlend);
    state.alphaBlendOp = ToBlendOp(desc.alphaBlendOp);

    // A zero first format means no colour output at all; a zero second format
    // does not hide a non-zero third one.
    if (desc.colorFormats[0] != Format::Undefined) {
        state.colorAttachmentCount = 1;
        if (desc.colorFormats[1] != Format::Undefined) {
            state.colorAttachmentCount = 2;
        }
        // With only the first and third formats set, the count goes from 1 straight to 3. The
        // third format thus keeps index 2 and still matches fragment output location 2.
        if (desc.colorFormats[2] != Format::Undefined) {
            state.colorAttachmentCount = 3;
        }
    }
    // Entries past the count keep their VK_FORMAT_UNDEFINED default.
    for (std::uint32_t i = 0; i < state.colorAttachmentCount; ++i) {
        state.colorFormats[i] = ToVkFormat(desc.colorFormats[i]);
    }
    state.depthFormat = desc.depthFormat != Format::Undefined ? ToVkFormat(desc.depthFormat) : VK_FORMAT_UNDEFINED;
    // The per-pipeline rate and the attachment flag are valid only where the
    // fragment-shading-rate extension was enabled.
    state.fragmentShadingRateState = desc.fragmentShadingRate && caps.attachmentShadingRate;
    // This depends on the device alone, not on desc.fragmentShadingRate, so on a capable device
    // every graphics pipeline may be used in a pass that has a shading-rate attachment.
    state.flags =
        caps.attachmentShadingRate ? VK_PIPELINE_CREATE_RENDERING_FRAGMENT_SHADING_RATE_ATTACHMENT_BIT_KHR : 0;
    return state;
}

// A null device means Initialize never got past its argument checks, so there is nothing to free.
// Otherwise each handle is tested by itself, because a failed Initialize may leave only one. The
// device must still be alive, and the GPU must have finished all work that uses the pipeline.
VulkanPipelineBase::~VulkanPipelineBase() {
    if (m_device == nullptr) {
        return;
    }
    if (m_pipeline != VK_NULL_HANDLE) {
        vkDestroyPipeline(m_device->GetDevice(), m_pipeline, nullptr);
    }
    if (m_layout != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(m_device->GetDevice(), m_layout, nullptr);
    }
}

// Clearing the handle keeps the destructor from destroying the same layout a second time. m_device
// must already be set when a layout exists.
void VulkanPipelineBase::DropLayout() {
    if (m_layout != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(m_device->GetDevice(), m_layout, nullptr);
        m_layout = VK_NULL_HANDLE;
    }
}

// Fills the create-info structs on the stack, makes the layout, then makes the pipeline. The
// structs point at one another and at the local vectors, so all of them must live, and the vectors
// must not grow, until vkCreateGraphicsPipelines returns.
bool VulkanGraphicsPipeline::Initialize(VulkanDevice* device, const GraphicsPipelineDesc& desc) {
    if (device == nullptr) {
        return false;
    }
    // Stored before anything is created, so that the destructor can free the layout if a later
    // step fails.
    m_device = device;
    const GraphicsPipelineState state = ResolveGraphicsPipelineState(desc, device->GetCaps());

    // A null shader adds no entry; a depth-only pipeline, for instance, can have a vertex stage
    // alone.
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    if (desc.vertexShader != nullptr) {
        stages.push_back(StageInfo(VK_SHADER_STAGE_VERTEX_BIT, desc.vertexShader));
    }
    if (desc.fragmentShader != nullptr) {
        stages.push_back(StageInfo(VK_SHADER_STAGE_FRAGMENT_BIT, desc.fragmentShader));
    }

    std::vector<VkVertexInputBindingDescription> bindings;
    for (const VertexBindingDesc& binding : desc.vertexBindings) {
        bindings.push_back({binding.binding, binding.stride,
                            binding.perInstance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    }
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (const VertexAttributeDesc& attribute : desc.vertexAttributes) {
        attributes.push_back({attribute.location, attribute.binding, ToVkFormat(attribute.format), attribute.offset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    inputAssembly.topology = state.topology;
    inputAssembly.primitiveRestartEnable = VK_FALSE;

    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The rectangles are dynamic, so their pointers stay null, but the counts are still part of
    // the pipeline and must be given.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = kDynamicStates;

    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = state.polygonMode;
    raster.cullMode = state.cullMode;
    raster.frontFace = state.frontFace;
    // Any other width needs the wideLines device feature.
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // Attachments rendered with this pipeline must be single-sampled to match.
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // Vulkan writes no depth while the depth test is off, so depthWrite has an effect only
    // together with depthTest.
    depth.depthTestEnable = desc.depthTest;
    depth.depthWriteEnable = desc.depthWrite;
    depth.depthCompareOp = state.depthCompare;

    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = desc.blendEnable;
    blend.srcColorBlendFactor = state.srcColorBlend;
    blend.dstColorBlendFactor = state.dstColorBlend;
    blend.colorBlendOp = state.colorBlendOp;
    blend.srcAlphaBlendFactor = state.srcAlphaBlend;
    blend.dstAlphaBlendFactor = state.dstAlphaBlend;
    blend.alphaBlendOp = state.alphaBlendOp;
    // The struct starts zeroed, and a zero mask would write no channel at all, so this is needed
    // even with blending off.
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    // Three copies cover the largest attachment count, and attachmentCount below picks how many
    // are read. Keeping them identical also avoids the need for the independentBlend feature.
    const std::array<VkPipelineColorBlendAttachmentState, 3> blends = {blend, blend, blend};
    VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colorBlend.attachmentCount = state.colorAttachmentCount;
    colorBlend.pAttachments = blends.data();

    // One range serves both stages, so vkCmdPushConstants must name vertex and fragment together
    // when it writes here. The device's maxPushConstantsSize must reach the 256 bytes.
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, kGraphicsPushConstantBytes};
    // A failure is already logged inside the call, against this line, so the branch below only
    // returns.
    m_layout = CreatePipelineLayout(device->GetDevice(), desc.setLayouts, push);
    if (m_layout == VK_NULL_HANDLE) {
        return false;  // a pipeline without a layout is never created
    }

    // Takes the place of a render pass: the formats here must match the attachments given to
    // vkCmdBeginRendering, and the colour count must equal the one in the blend state.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.viewMask = 0;
    rendering.colorAttachmentCount = state.colorAttachmentCount;
    rendering.pColorAttachmentFormats = state.colorFormats.data();
    rendering.depthAttachmentFormat = state.depthFormat;
    rendering.stencilAttachmentFormat = VK_FORMAT_UNDEFINED;

    VkPipelineFragmentShadingRateStateCreateInfoKHR shadingRate{
        VK_STRUCTURE_TYPE_PIPELINE_FRAGMENT_SHADING_RATE_STATE_CREATE_INFO_KHR};
    // The first combiner merges the pipeline rate with the primitive rate, and keep holds on to
    // the pipeline's 1x1. The second merges that with the attachment rate, and replace lets the
    // attachment win. A 2x2 texel in the attachment therefore gives 2x2 shading.
    shadingRate.fragmentSize = {1, 1};
    shadingRate.combinerOps[0] = VK_FRAGMENT_SHADING_RATE_COMBINER_OP_KEEP_KHR;
    shadingRate.combinerOps[1] = VK_FRAGMENT_SHADING_RATE_COMBINER_OP_REPLACE_KHR;
    // The shading-rate struct links on to rendering, so the attachment formats are reached
    // whichever of the two heads the chain.
    shadingRate.pNext = &rendering;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    // Without the rate state the chain starts at rendering, and the extension struct is never
    // shown to a driver that may not have it enabled.
    info.pNext = state.fragmentShadingRateState ? static_cast<const void*>(&shadingRate) : &rendering;
    info.flags = state.flags;
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &colorBlend;
    info.pDynamicState = &dynamic;
    info.layout = m_layout;
    const VkResult result =
        vkCreateGraphicsPipelines(device->GetDevice(), VK_NULL_HANDLE, 1, &info, nullptr, &m_pipeline);
    if (result != VK_SUCCESS) {
        // The destructor decides by this handle, so it must be null after a failure.
        m_pipeline = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "Failed to create graphics pipeline ({})", static_cast<int>(result));
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Graphics pipeline created successfully");
    return true;
}

// Makes the layout, then the pipeline over it. If the second step fails the layout is dropped too,
// so both handles are null after any logged failure.
bool VulkanComputePipeline::Initialize(VulkanDevice* device, VulkanShaderModule* shader,
                                       const std::vector<VkDescriptorSetLayout>& setLayouts,
                                       std::uint32_t pushConstantBytes) {
    if (device == nullptr || shader == nullptr) {
        return false;
    }
    m_device = device;
    // The range is always passed on, so pushConstantBytes must be a nonzero multiple of 4. The
    // default of 128 covers bytes 0 to 127.
    VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, pushConstantBytes};
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = static_cast<std::uint32_t>(setLayouts.size());
    layoutInfo.pSetLayouts = setLayouts.data();
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &push;
    if (vkCreatePipelineLayout(device->GetDevice(), &layoutInfo, nullptr, &m_layout) != VK_SUCCESS) {
        m_layout = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "VulkanComputePipeline: vkCreatePipelineLayout failed");
        return false;
    }
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage = StageInfo(VK_SHADER_STAGE_COMPUTE_BIT, shader);
    info.layout = m_layout;
    if (vkCreateComputePipelines(device->GetDevice(), VK_NULL_HANDLE, 1, &info, nullptr, &m_pipeline) != VK_SUCCESS) {
        m_pipeline = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "VulkanComputePipeline: vkCreateComputePipelines failed");
        DropLayout();
        return false;
    }
    return true;
}

// Builds a pipeline whose mesh shader emits the primitives itself, so vertex input and input
// assembly are left null. Rasterisation, depth and blending are fixed here; the caller chooses
// only shaders, set layouts, push-constant size and colour formats.
bool VulkanMeshShaderPipeline::Initialize(VulkanDevice* device, VulkanShaderModule* meshShader,
                                          VulkanShaderModule* fragmentShader, VulkanShaderModule* taskShader,
                                          const std::vector<VkDescriptorSetLayout>& setLayouts,
                                          std::uint32_t pushConstantSize, Format colorFormat,
                                          Format secondColorFormat) {
    if (device == nullptr || meshShader == nullptr || fragmentShader == nullptr) {
        return false;
    }
    // Mesh and task stages are valid only where their features were enabled.
    const DeviceCaps& caps = device->GetCaps();
    // A device with mesh but no task shading passes when taskShader is null and otherwise fails
    // with "task" in the message. This returns before m_device is set, so the destructor has
    // nothing to do.
    if (!caps.meshShader || (taskShader != nullptr && !caps.taskShader)) {
        Log(LogLevel::Error, kLogCategory, "VulkanMeshShaderPipeline: the device has no {} shader support",
            caps.meshShader ? "task" : "mesh");
        return false;
    }
    m_device = device;

    std::vector<VkPipelineShaderStageCreateInfo> stages;
    if (taskShader != nullptr) {
        stages.push_back(StageInfo(VK_SHADER_STAGE_TASK_BIT_EXT, taskShader));
    }
    stages.push_back(StageInfo(VK_SHADER_STAGE_MESH_BIT_EXT, meshShader));
    stages.push_back(StageInfo(VK_SHADER_STAGE_FRAGMENT_BIT, fragmentShader));

    VkPushConstantRange push{VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, pushConstantSize};
    if (taskShader != nullptr) {
        // The range names the task stage only when there is one, and vkCmdPushConstants must pass
        // the same set of stages.
        push.stageFlags |= VK_SHADER_STAGE_TASK_BIT_EXT;
    }
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = static_cast<std::uint32_t>(setLayouts.size());
    layoutInfo.pSetLayouts = setLayouts.data();
    // Vulkan does not allow a range of size 0, so in that case the layout gets none.
    layoutInfo.pushConstantRangeCount = pushConstantSize != 0 ? 1 : 0;
    layoutInfo.pPushConstantRanges = pushConstantSize != 0 ? &push : nullptr;
    if (vkCreatePipelineLayout(device->GetDevice(), &layoutInfo, nullptr, &m_layout) != VK_SUCCESS) {
        m_layout = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "VulkanMeshShaderPipeline: vkCreatePipelineLayout failed");
        return false;
    }

    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = kDynamicStates;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_BACK_BIT;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = VK_TRUE;
    depth.depthCompareOp = VK_COMPARE_OP_LESS;

    // Zeroed state leaves blending off, so fragment output overwrites the attachment.
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    const std::array<VkPipelineColorBlendAttachmentState, 2> blends = {blend, blend};
    // The first attachment is counted whatever colorFormat is; only the second is optional.
    const std::uint32_t colorCount = secondColorFormat != Format::Undefined ? 2 : 1;
    VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colorBlend.attachmentCount = colorCount;
    colorBlend.pAttachments = blends.data();

    // The second format is converted even when unused, but colorCount then stops Vulkan from
    // reading it.
    const std::array<VkFormat, 2> formats = {ToVkFormat(colorFormat), ToVkFormat(secondColorFormat)};
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = colorCount;
    rendering.pColorAttachmentFormats = formats.data();
    // Fixed, so the pass must supply a D32 depth attachment.
    rendering.depthAttachmentFormat = VK_FORMAT_D32_SFLOAT;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &colorBlend;
    info.pDynamicState = &dynamic;
    info.layout = m_layout;
    const VkResult result =
        vkCreateGraphicsPipelines(device->GetDevice(), VK_NULL_HANDLE, 1, &info, nullptr, &m_pipeline);
    if (result != VK_SUCCESS) {
        m_pipeline = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "VulkanMeshShaderPipeline: vkCreateGraphicsPipelines failed ({})",
            static_cast<int>(result));
        // The layout is of no use without its pipeline; dropping it leaves both handles null.
        DropLayout();
        return false;
    }
    return true;
}

}  // namespace kavo::rhi::vulkan
