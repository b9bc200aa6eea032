/*
 * Builds and records a bloom chain over three images: the HDR target and two smaller levels.
 * Create makes the levels, one descriptor set per image and two pipelines that differ only in
 * blending; Record then walks a fixed list of full-screen draws, each sampling one image and
 * writing another. The numbering HDR, level 0, level 1 is shared by the sets, the tracked images
 * and the sub-pass list, and has to stay the same in all three. The sets hold the HDR view given
 * to Create, so a new target needs Destroy and Create again before the next Record.
 */
#include "engine/rhi/private/bloom/bloom_pyramid.h"

#include "engine/core/log.h"
#include "engine/rhi/private/bloom/bloom_sub_passes.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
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

// Indexed like m_levels, so there must be one name per level.
constexpr std::array<const char*, 2> kLevelNames = {"BloomMip0", "BloomMip1"};

/// Blend factor ONE and operation ADD in the pipeline description's numbering.
constexpr std::uint32_t kBlendOne = 1;
// These feed the blend fields of the additive pipeline, so result = source + destination.
constexpr std::uint32_t kBlendAdd = 0;

/// An image of the chain with the layout and access it was last left in.
struct TrackedImage {
    // Record keeps one per image and updates it after each barrier, so that the next draw's
    // transition starts from the true layout.
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkExtent2D extent{0, 0};
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    RGAccess access = RGAccess::None;
};

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares
// VulkanShaderModule, and unique_ptr needs the full type to delete it. The sampler, set layout and
// sets are plain handles that the destructor doesn't release: Destroy has to run first, while the
// device still exists.
BloomPyramid::BloomPyramid() = default;
BloomPyramid::~BloomPyramid() = default;

// Handles are overwritten without being released, so a second call needs a Destroy in between.
// After a failure, Destroy still has to release the images, sampler and layout made up to that
// point.
bool BloomPyramid::Create(const FramePassSetup& setup, const FrameTarget& hdr) {
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();
    const BloomMipExtents mips = ComputeBloomMipExtents({hdr.extent.width, hdr.extent.height});
    m_levelExtents = {VkExtent2D{mips.mip0.width, mips.mip0.height}, VkExtent2D{mips.mip1.width, mips.mip1.height}};
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        OwnedImageDesc desc;
        desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
        desc.extent = {m_levelExtents[i].width, m_levelExtents[i].height, 1};
        // Each level is drawn into by one sub-pass and sampled by another, so it needs both
        // usages.
        desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        desc.debugName = kLevelNames[i];
        m_levels[i] = CreateOwnedImage(device, desc);
    }
    // Clamping U and V stops filter taps near a border from pulling in light from the opposite
    // edge.
    m_sampler =
        CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_REPEAT, 1.0f);

    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                               VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    m_setLayout = CreateDescriptorSetLayout(vkDevice, {&binding, 1});

    m_vertexShader = vulkan::MakeShaderModule(device, ShaderStage::Vertex, setup.shaderCode("fullscreen_uv.vert"));
    m_fragmentShader = vulkan::MakeShaderModule(device, ShaderStage::Fragment, setup.shaderCode("bloom.frag"));
    if (!m_vertexShader || !m_fragmentShader) {
        Log(LogLevel::Warning, kLogCategory, "Bloom shaders missing — pyramid bloom disabled");
        return false;
    }
    if (m_setLayout != VK_NULL_HANDLE) {
        // One description serves both pipelines; only the blend state changes between the two
        // calls. The last sub-pass draws into the HDR target, so that target must be RGBA16Float
        // like the levels.
        GraphicsPipelineDesc desc =
            FullscreenPipelineDesc(m_vertexShader.get(), m_fragmentShader.get(), Format::RGBA16Float, m_setLayout);
        m_pipeline = device.CreateGraphicsPipeline(desc);
        // Colour and alpha are summed: 0.25 drawn over 0.5 leaves 0.75.
        desc.blendEnable = true;
        desc.srcColorBlend = kBlendOne;
        desc.dstColorBlend = kBlendOne;
        desc.colorBlendOp = kBlendAdd;
        desc.srcAlphaBlend = kBlendOne;
        desc.dstAlphaBlend = kBlendOne;
        desc.alphaBlendOp = kBlendAdd;
        m_additivePipeline = device.CreateGraphicsPipeline(desc);
    }
    // A missing set layout also ends up here, as no pipeline was attempted. Dropping both keeps a
    // lone survivor from lingering when the other failed.
    if (!Ready()) {
        Log(LogLevel::Warning, kLogCategory, "Bloom pipeline creation failed");
        m_pipeline.reset();
        m_additivePipeline.reset();
        return false;
    }

    // The order follows BloomImage, which Record uses to pick the set for a sub-pass's source.
    const std::array<VkImageView, 3> sources = {hdr.view, m_levels[0].view, m_levels[1].view};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // A set that can't be allocated doesn't make Create fail; Record checks the sets for null
        // and skips bloom instead.
        if (!setup.allocateSet(m_setLayout, m_sets[i], m_setPools[i]) || sources[i] == VK_NULL_HANDLE) {
            continue;
        }
        // The layout named here is the one the images must be in when sampled; the barrier before
        // each draw in Record brings the source into it.
        WriteImageBinding(vkDevice, m_sets[i], 0, sources[i], m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    Log(LogLevel::Info, kLogCategory, "Bloom pyramid online ({}x{} → {}x{}, 2-mip)", mips.mip0.width, mips.mip0.height,
        mips.mip1.width, mips.mip1.height);
    return true;
}

// The GPU must have finished every command buffer that uses these objects, as nothing here waits
// for it.
void BloomPyramid::Destroy(VkDevice device) {
    m_additivePipeline.reset();
    m_pipeline.reset();
    m_fragmentShader.reset();
    m_vertexShader.reset();
    for (std::size_t i = 0; i < m_sets.size(); ++i) {
        // Each set goes back to the pool it came from, which needn't be the same for all three.
        // Clearing both handles afterwards keeps a repeated Destroy from freeing a set twice.
        if (m_sets[i] != VK_NULL_HANDLE && m_setPools[i] != VK_NULL_HANDLE) {
            CheckVk(vkFreeDescriptorSets(device, m_setPools[i], 1, &m_sets[i]));
        }
        m_sets[i] = VK_NULL_HANDLE;
        m_setPools[i] = VK_NULL_HANDLE;
    }
    DestroySetLayout(device, m_setLayout);
    DestroySampler(device, m_sampler);
    for (OwnedImage& level : m_levels) {
        DestroyOwnedImage(device, level);
    }
    m_levelExtents = {};
}

void BloomPyramid::Record(const FramePassContext& frame, const FrameTarget& hdr, float threshold,
                          float intensity) const {
    // A dynamic_cast of a null pointer gives null, so the test below also covers a pyramid whose
    // Create failed or never ran.
    auto* overwrite = dynamic_cast<vulkan::VulkanPipelineBase*>(m_pipeline.get());
    auto* additive = dynamic_cast<vulkan::VulkanPipelineBase*>(m_additivePipeline.get());
    if (overwrite == nullptr || additive == nullptr || hdr.image == VK_NULL_HANDLE ||
        frame.commands == VK_NULL_HANDLE) {
        return;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        // Level i is sampled through set i + 1, because set 0 belongs to the HDR target.
        if (m_levels[i].view == VK_NULL_HANDLE || m_sets[i + 1] == VK_NULL_HANDLE) {
            return;
        }
    }
    if (m_sets[0] == VK_NULL_HANDLE) {
        return;
    }
    const VkCommandBuffer cmd = frame.commands;

    // The scene pass left the HDR target a colour attachment; the levels hold
    // nothing worth keeping from the last frame.
    std::array<TrackedImage, 3> images{};
    images[0] = {hdr.image, hdr.view, hdr.extent, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                 RGAccess::ColorAttachmentWrite};
    // Starting from UNDEFINED lets the old contents be discarded. That works only because the
    // first draw into each level is an overwriting one.
    for (std::size_t i = 0; i < 2; ++i) {
        images[i + 1] = {m_levels[i].image, m_levels[i].view, m_levelExtents[i], VK_IMAGE_LAYOUT_UNDEFINED,
                         RGAccess::None};
    }

    // Records one draw: barriers for both images, the state update, then the full-screen triangle.
    const auto subPass = [&](const BloomSubPass& pass) {
        TrackedImage& source = images[static_cast<std::size_t>(pass.source)];
        TrackedImage& destination = images[static_cast<std::size_t>(pass.destination)];
        {
            // The graph is used only for its barriers: its pass has an empty body, and the real
            // draw is recorded after Execute. It lives for a single draw, so the states carry over
            // through images.
            vulkan::RenderGraph graph;
            const std::uint32_t from =
                graph.ImportImage(pass.name, source.image, VK_IMAGE_ASPECT_COLOR_BIT, source.layout, source.access);
            const std::uint32_t to = graph.ImportImage(pass.name, destination.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                                       destination.layout, destination.access);
            graph.AddPass(pass.name, {{from, RGAccess::FragmentSampled}, {to, RGAccess::ColorAttachmentWrite}},
                          [](VkCommandBuffer) {});
            graph.Execute(cmd);
        }
        // These must match the accesses declared in the graph pass above. Level 0, for example, is
        // written by bloom.A, sampled by bloom.B, written again by bloom.C and sampled by bloom.D,
        // and each change starts from what is stored here.
        source.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        source.access = RGAccess::FragmentSampled;
        destination.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        destination.access = RGAccess::ColorAttachmentWrite;

        // The additive draws keep what the destination holds; the overwriting
        // ones cover every pixel.
        BeginFullscreenColorPass(cmd, destination.view, destination.extent,
                                 pass.additive ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE);

        // The pipeline has to agree with the load operation: adding onto an attachment loaded with
        // DONT_CARE would blend with undefined contents.
        vulkan::VulkanPipelineBase* pipeline = pass.additive ? additive : overwrite;
        DrawFullscreenTriangle(cmd, *pipeline, m_sets[static_cast<std::size_t>(pass.source)], &pass.push,
                               sizeof(pass.push));
    };

    // Taken from the stored sizes, so the texel sizes pushed to the shader match the images that
    // were really made.
    const BloomMipExtents mips{{m_levelExtents[0].width, m_levelExtents[0].height},
                               {m_levelExtents[1].width, m_levelExtents[1].height}};
    // The order is essential, as each draw reads what an earlier one wrote. The last writes the
    // HDR target, which leaves it a colour attachment again for the passes that follow.
    for (const BloomSubPass& pass :
         MakeBloomSubPasses({hdr.extent.width, hdr.extent.height}, mips, threshold, intensity)) {
        subPass(pass);
    }
}

}  // namespace kavo::rhi
