#pragma once

#include <vulkan/vulkan.h>

#include "engine/rhi/format.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_desc.h"

namespace kavo::rhi {

/// What both sprite draws share, the GPU particles and the VFX instances'
/// sprites: triangles seen from either side, tested against the scene depth
/// without writing it (sprites overlap and must not hide each other), added
/// onto the HDR target by their alpha beside the normal target.
inline void SetAdditiveSpriteState(GraphicsPipelineDesc& desc) {
    desc.topology = 3;   // triangle list
    desc.cullMode = 0;   // none: a sprite faces the camera either way round
    desc.frontFace = 0;  // counter-clockwise
    desc.depthTest = true;
    desc.depthWrite = false;
    desc.depthCompare = 1;  // less
    // Colour: source x source alpha + destination; alpha: source + destination.
    desc.blendEnable = true;
    desc.srcColorBlend = VK_BLEND_FACTOR_SRC_ALPHA;
    desc.dstColorBlend = VK_BLEND_FACTOR_ONE;
    desc.colorBlendOp = 0;
    desc.srcAlphaBlend = VK_BLEND_FACTOR_ONE;
    desc.dstAlphaBlend = VK_BLEND_FACTOR_ONE;
    desc.alphaBlendOp = 0;
    desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm, Format::Undefined};
    desc.depthFormat = Format::D32Float;
}

}  // namespace kavo::rhi
