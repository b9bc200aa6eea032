#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/format.h"
#include "engine/rhi/private/vulkan/device/device_caps.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_desc.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi::vulkan {

class VulkanDevice;
class VulkanShaderModule;

/// Push-constant bytes of every graphics pipeline (vertex and fragment stages).
inline constexpr std::uint32_t kGraphicsPushConstantBytes = 256;
/// Push-constant bytes of every compute pipeline.
inline constexpr std::uint32_t kComputePushConstantBytes = 128;

/// The Vulkan fixed-function state a GraphicsPipelineDesc resolves to on a
/// device; pure, so the translation rules are checked without a GPU.
struct GraphicsPipelineState {
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkCullModeFlags cullMode = VK_CULL_MODE_BACK_BIT;
    VkFrontFace frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    VkPolygonMode polygonMode = VK_POLYGON_MODE_FILL;
    VkCompareOp depthCompare = VK_COMPARE_OP_LESS;
    VkBlendFactor srcColorBlend = VK_BLEND_FACTOR_ONE;
    VkBlendFactor dstColorBlend = VK_BLEND_FACTOR_ZERO;
    VkBlendOp colorBlendOp = VK_BLEND_OP_ADD;
    VkBlendFactor srcAlphaBlend = VK_BLEND_FACTOR_ONE;
    VkBlendFactor dstAlphaBlend = VK_BLEND_FACTOR_ZERO;
    VkBlendOp alphaBlendOp = VK_BLEND_OP_ADD;
    std::uint32_t colorAttachmentCount = 0;
    std::array<VkFormat, 3> colorFormats = {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED};
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    bool fragmentShadingRateState = false;
    VkPipelineCreateFlags flags = 0;
};

[[nodiscard]] GraphicsPipelineState ResolveGraphicsPipelineState(const GraphicsPipelineDesc& desc,
                                                                 const DeviceCaps& caps);

/// The handles every pipeline kind holds; destroys the pipeline, then the layout.
class VulkanPipelineBase : public IRHIPipeline {
public:
    VulkanPipelineBase() = default;
    ~VulkanPipelineBase() override;
    VulkanPipelineBase(const VulkanPipelineBase&) = delete;
    VulkanPipelineBase& operator=(const VulkanPipelineBase&) = delete;

    [[nodiscard]] VkPipeline GetPipeline() const { return m_pipeline; }
    [[nodiscard]] VkPipelineLayout GetLayout() const { return m_layout; }

protected:
    /// Destroys the layout (if any) and clears it, after a failed creation.
    void DropLayout();

    VulkanDevice* m_device = nullptr;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
};

/// A graphics pipeline for dynamic rendering with dynamic viewport and scissor.
class VulkanGraphicsPipeline final : public VulkanPipelineBase {
public:
    /// False (with a log line) when the layout or the pipeline cannot be made.
    [[nodiscard]] bool Initialize(VulkanDevice* device, const GraphicsPipelineDesc& desc);
};

/// A compute pipeline; callers may construct it empty and call Initialize.
class VulkanComputePipeline final : public VulkanPipelineBase {
public:
    /// False when the device or shader is null (silently) or creation fails (logged).
    /// The push-constant range covers pushConstantBytes from offset 0.
    [[nodiscard]] bool Initialize(VulkanDevice* device, VulkanShaderModule* shader,
                                  const std::vector<VkDescriptorSetLayout>& setLayouts,
                                  std::uint32_t pushConstantBytes = kComputePushConstantBytes);
};

/// A mesh-shading pipeline (optional task stage), depth D32 with test and write.
class VulkanMeshShaderPipeline final : public VulkanPipelineBase {
public:
    /// False when a required argument is null (silently), the device lacks the
    /// needed mesh or task shading (logged), or creation fails (logged).
    /// secondColorFormat 0 means one colour attachment; pushConstantSize 0 means none.
    [[nodiscard]] bool Initialize(VulkanDevice* device, VulkanShaderModule* meshShader,
                                  VulkanShaderModule* fragmentShader, VulkanShaderModule* taskShader,
                                  const std::vector<VkDescriptorSetLayout>& setLayouts, std::uint32_t pushConstantSize,
                                  Format colorFormat, Format secondColorFormat);
};

}  // namespace kavo::rhi::vulkan
