#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/format.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanShaderModule;
}

/// One vertex buffer binding of a graphics pipeline.
struct VertexBindingDesc {
    std::uint32_t binding = 0;
    std::uint32_t stride = 0;  // bytes
    bool perInstance = false;  // instance rate when true, vertex rate when false
};

/// One vertex attribute of a graphics pipeline.
struct VertexAttributeDesc {
    std::uint32_t location = 0;
    std::uint32_t binding = 0;
    Format format = Format::Undefined;
    std::uint32_t offset = 0;  // bytes
};

/// Everything a graphics pipeline is made from. Numeric states take the
/// listed values; anything else falls back to the noted default meaning.
struct GraphicsPipelineDesc {
    vulkan::VulkanShaderModule* vertexShader = nullptr;    // null leaves the stage out
    vulkan::VulkanShaderModule* fragmentShader = nullptr;  // null leaves the stage out
    std::vector<VertexBindingDesc> vertexBindings;
    std::vector<VertexAttributeDesc> vertexAttributes;
    /// 0 point list, 1 line list, 2 line strip, 3 triangle list, 4 triangle strip; else triangle list.
    std::uint32_t topology = 3;
    /// 0 none, 1 front, 2 back, 3 both; else none.
    std::uint32_t cullMode = 2;
    /// 0 counter-clockwise, 1 clockwise; else counter-clockwise.
    std::uint32_t frontFace = 0;
    /// Line polygon mode when the device has fillModeNonSolid; filled otherwise.
    bool wireframe = false;
    /// Per-pipeline fragment-shading-rate state (only where the device has attachment shading rate).
    bool fragmentShadingRate = false;
    bool depthTest = false;
    bool depthWrite = false;
    /// 0 never, 1 less, 2 equal, 3 less-equal, 4 greater, 5 not-equal, 6 greater-equal, 7 always; else less.
    std::uint32_t depthCompare = 1;
    bool blendEnable = false;  // the same blend state on every colour attachment
    /// Blend factors are Vulkan's values 0..9 (else one); operations 0 add, 1 subtract,
    /// 2 reverse subtract, 3 min, 4 max (else add).
    std::uint32_t srcColorBlend = 1;
    std::uint32_t dstColorBlend = 0;
    std::uint32_t colorBlendOp = 0;
    std::uint32_t srcAlphaBlend = 1;
    std::uint32_t dstAlphaBlend = 0;
    std::uint32_t alphaBlendOp = 0;
    /// Colour attachment formats; 0 entries are unused (a non-zero third still counts).
    std::array<Format, 3> colorFormats = {Format::BGRA8Unorm, Format::Undefined, Format::Undefined};
    Format depthFormat = Format::Undefined;         // 0: no depth attachment
    std::vector<VkDescriptorSetLayout> setLayouts;  // in set order
};

/// Everything a compute pipeline is made from.
struct ComputePipelineDesc {
    vulkan::VulkanShaderModule* shader = nullptr;
    std::vector<VkDescriptorSetLayout> setLayouts;  // in set order
};

}  // namespace kavo::rhi
