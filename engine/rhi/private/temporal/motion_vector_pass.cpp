/*
 * Draws screen motion into a two-channel float target from the depth image and two view-projection
 * matrices. Create makes the target, the sampler, the descriptor set and, through BuildPipeline,
 * the pipeline; Record then moves the target to a writable state, draws one full-screen triangle
 * and moves it on to a sampled state. The previous matrix is state that the caller advances with
 * SetPreviousViewProj, since Record only reads it. A missing set does not make Create fail; it
 * turns Record into a no-op.
 */
#include "engine/rhi/private/temporal/motion_vector_pass.h"

#include "engine/core/log.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/temporal/temporal_pass_constants.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/commands/sampled_image_access.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;
using vulkan::RGAccess;

}  // namespace

MotionVectorPass::MotionVectorPass() = default;
MotionVectorPass::~MotionVectorPass() = default;

bool MotionVectorPass::Create(const FramePassSetup& setup, const FrameTarget& depth,
                              const MotionVectorSetInputs& inputs) {
    const VkDevice vkDevice = setup.device.GetDevice();
    OwnedImageDesc desc;
    desc.format = VK_FORMAT_R16G16_SFLOAT;
    desc.extent.width = depth.extent.width;
    desc.extent.height = depth.extent.height;
    // Transfer source: the motion can be read back and checked.
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    desc.debugName = "MotionVectorTarget";
    // The target and the sampler are made on each call, whereas the set layout and the pipeline
    // below are kept if they exist.
    m_target = CreateOwnedImage(setup.device, desc);
    m_sampler = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);

    // The layout has to exist before both the set allocation and BuildPipeline, which both take it
    // as input.
    if (m_setLayout == VK_NULL_HANDLE) {
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = 0;
        binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        binding.descriptorCount = 1;
        binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
        m_setLayout = CreateDescriptorSetLayout(vkDevice, {&binding, 1});
    }
    if (inputs.pool != VK_NULL_HANDLE && m_setLayout != VK_NULL_HANDLE) {
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = inputs.pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &m_setLayout;
        if (CheckVk(vkAllocateDescriptorSets(vkDevice, &allocate, &m_set)) != VK_SUCCESS) {
            // Record tests the set against null, so a failed allocation must leave exactly that
            // value behind.
            m_set = VK_NULL_HANDLE;
        }
    }
    // Without a depth view the set stays unwritten and the pass does not run.
    if (m_set != VK_NULL_HANDLE && depth.view != VK_NULL_HANDLE) {
        // The depth sampler wins over the HDR sampler, and the pass's own sampler is used only
        // when neither was given.
        VkSampler sampler = inputs.hdrSampler != VK_NULL_HANDLE ? inputs.hdrSampler : m_sampler;
        if (inputs.depthSampler != VK_NULL_HANDLE) {
            sampler = inputs.depthSampler;
        }
        // The layout named here is a promise to Vulkan: the depth image must be in it when the
        // triangle of Record is drawn.
        WriteImageBinding(vkDevice, m_set, 0, depth.view, sampler, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    }

    // On failure the target, sampler and set made above stay in place until Destroy.
    if (!m_pipeline && !BuildPipeline(setup)) {
        Log(LogLevel::Error, kLogCategory, "Motion-vector pipeline create failed");
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Motion-vector target ready ({}x{} R16G16_SFLOAT)", depth.extent.width,
        depth.extent.height);
    return true;
}

bool MotionVectorPass::BuildPipeline(const FramePassSetup& setup) {
    if (m_setLayout == VK_NULL_HANDLE) {
        return false;
    }
    // Everything is built into locals first, so each early return leaves the members as they were.
    auto vertex = vulkan::MakeShaderModule(setup.device, ShaderStage::Vertex, setup.shaderCode("fullscreen_uv.vert"));
    auto fragment =
        vulkan::MakeShaderModule(setup.device, ShaderStage::Fragment, setup.shaderCode("motion_vectors.frag"));
    if (!vertex || !fragment) {
        return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertexShader = vertex.get();
    desc.fragmentShader = fragment.get();
    desc.topology = 3;
    desc.cullMode = 0;
    // The first format has to match the R16G16_SFLOAT image Create makes, because that image is
    // the colour attachment Record draws into.
    desc.colorFormats = {Format::RG16Float, Format::Undefined, Format::Undefined};
    desc.setLayouts = {m_setLayout};
    auto pipeline = setup.device.CreateGraphicsPipeline(desc);
    if (!pipeline) {
        return false;
    }
    // The pipeline is replaced before the modules, so the old pipeline goes before the shaders it
    // was built from, the same order as in Destroy.
    m_pipeline = std::move(pipeline);
    m_vertexShader = std::move(vertex);
    m_fragmentShader = std::move(fragment);
    return true;
}

void MotionVectorPass::Destroy(VkDevice device, VkDescriptorPool pool) {
    DestroySampler(device, m_sampler);
    DestroyOwnedImage(device, m_target);
    m_pipeline.reset();
    m_fragmentShader.reset();
    m_vertexShader.reset();
    // The pool must be the one given to Create, as Vulkan frees a set only to the pool it was
    // allocated from. The previous view-projection is not reset here and carries over to the next
    // Create.
    FreeDescriptorSet(device, pool, m_set);
    DestroySetLayout(device, m_setLayout);
}

void MotionVectorPass::Record(const FramePassContext& frame, const FrameTarget& depth,
                              const glm::mat4& currentViewProj) const {
    // The cast gives null for an absent pipeline too, so the test below covers both cases.
    auto* pipeline = dynamic_cast<vulkan::VulkanPipelineBase*>(m_pipeline.get());
    if (pipeline == nullptr || m_target.view == VK_NULL_HANDLE || depth.view == VK_NULL_HANDLE ||
        m_set == VK_NULL_HANDLE || frame.commands == VK_NULL_HANDLE) {
        return;
    }
    const VkCommandBuffer cmd = frame.commands;
    {
        vulkan::RenderGraph graph;
        // Importing the image as UNDEFINED lets Vulkan discard last frame's motion, which is fine
        // because the triangle covers the whole target.
        const std::uint32_t target = graph.ImportImage("motion.target", m_target.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                                       VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None);
        // The body is empty because the pass is there only for the access it declares, which the
        // graph turns into the barrier before the draw.
        graph.AddPass("motion.toWrite", {{target, RGAccess::ColorAttachmentWrite}}, [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }

    // The drawn area comes from the depth target, so depth must still have the size it had when
    // Create sized the motion target.
    BeginFullscreenColorPass(cmd, m_target.view, depth.extent);
    // SetPreviousViewProj must run after this for the frame: called earlier with the current
    // matrix, it would make both matrices equal and the motion of every pixel zero. Until its
    // first call the previous matrix is the identity.
    const MotionVectorPushData push = MakeMotionVectorPushData(currentViewProj, m_previousViewProj);
    DrawFullscreenTriangle(cmd, *pipeline, m_set, &push, sizeof(push));

    {
        vulkan::RenderGraph graph;
        // Has to follow the draw: it takes the image from colour attachment to sampled, the state
        // its readers expect.
        graph.AddPass("motion.toSampled", {vulkan::SampleDrawnColor(graph, "motion.target", m_target.image)},
                      [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }
}

}  // namespace kavo::rhi
