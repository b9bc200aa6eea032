// The particle pipeline: camera-facing sprites blended additively into the
// scene rendering after the opaque geometry, depth-tested against it without
// writing depth, with push constants only.

#include <cstddef>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/particles/sprite_vertex.h"
#include "engine/rhi/private/vulkan/pipeline_desc.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

}  // namespace

bool Renderer::CreateParticlePipeline() {
    if (!device) {
        return false;
    }
    DestroyParticlePipeline();
    particleVertexShader = vulkan::MakeShaderModule(*device, ShaderStage::Vertex, FindShaderCode("particle_sprite.vert"));
    particleFragmentShader = vulkan::MakeShaderModule(*device, ShaderStage::Fragment, FindShaderCode("particle_sprite.frag"));
    if (!particleVertexShader || !particleFragmentShader) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create particle shaders");
        return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertexShader = particleVertexShader.get();
    desc.fragmentShader = particleFragmentShader.get();
    desc.vertexBindings = {{0, sizeof(SpriteVertex), false}};
    desc.vertexAttributes = {
        {0, 0, Format::RGB32Float, offsetof(SpriteVertex, center)},
        {1, 0, Format::RG32Float, offsetof(SpriteVertex, corner)},
        {2, 0, Format::RG32Float, offsetof(SpriteVertex, uv)},
        {3, 0, Format::RGBA32Float, offsetof(SpriteVertex, color)},
        {4, 0, Format::R32Float, offsetof(SpriteVertex, size)},
    };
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
    particlePipeline = device->CreateGraphicsPipeline(desc);
    if (!particlePipeline) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create particle pipeline");
        return false;
    }
    // One region per frame slot: a frame writes its sprites while the other
    // slot's frame may still be reading its own on the GPU.
    particleVertexBuffer = device->CreateBuffer(
        BufferUsage::Vertex, std::uint64_t{kMaxSpriteVertices} * kFramesInFlight * sizeof(SpriteVertex), nullptr);
    particleVertexMapping = particleVertexBuffer ? particleVertexBuffer->Map() : nullptr;
    if (particleVertexMapping == nullptr) {
        particleVertexBuffer.reset();
    }
    particleVerticesUsed = 0;
    Log(LogLevel::Info, kLogCategory, "Particle pipeline created");
    return true;
}

void Renderer::DestroyParticlePipeline() {
    if (particleVertexBuffer && particleVertexMapping != nullptr) {
        particleVertexBuffer->Unmap();
    }
    particleVertexMapping = nullptr;
    particleVertexBuffer.reset();
    particlePipeline.reset();
    particleFragmentShader.reset();
    particleVertexShader.reset();
    particleVerticesUsed = 0;
}

}  // namespace kavo::rhi
