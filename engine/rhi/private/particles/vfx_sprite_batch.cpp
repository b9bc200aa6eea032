// The VFX sprite batch: camera-facing sprites blended additively into the
// scene rendering after the opaque geometry, depth-tested against it without
// writing depth, with push constants only.

#include "engine/rhi/private/particles/vfx_sprite_batch.h"

#include <cstddef>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/particles/additive_sprite_state.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_desc.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

}  // namespace

VfxSpriteBatch::VfxSpriteBatch() = default;
VfxSpriteBatch::~VfxSpriteBatch() = default;

bool VfxSpriteBatch::Create(const FramePassSetup& setup, std::uint32_t frameSlots) {
    Destroy();
    vulkan::VulkanDevice& device = setup.device;
    m_vertexShader = vulkan::MakeShaderModule(device, ShaderStage::Vertex, setup.shaderCode("particle_sprite.vert"));
    m_fragmentShader = vulkan::MakeShaderModule(device, ShaderStage::Fragment, setup.shaderCode("particle_sprite.frag"));
    if (!m_vertexShader || !m_fragmentShader) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create particle shaders");
        return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertexShader = m_vertexShader.get();
    desc.fragmentShader = m_fragmentShader.get();
    desc.vertexBindings = {{0, sizeof(SpriteVertex), false}};
    desc.vertexAttributes = {
        {0, 0, Format::RGB32Float, offsetof(SpriteVertex, center)},
        {1, 0, Format::RG32Float, offsetof(SpriteVertex, corner)},
        {2, 0, Format::RG32Float, offsetof(SpriteVertex, uv)},
        {3, 0, Format::RGBA32Float, offsetof(SpriteVertex, color)},
        {4, 0, Format::R32Float, offsetof(SpriteVertex, size)},
    };
    SetAdditiveSpriteState(desc);
    m_pipeline = device.CreateGraphicsPipeline(desc);
    if (!m_pipeline) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create particle pipeline");
        return false;
    }
    // One region per frame slot: a frame writes its sprites while the other
    // slot's frame may still be reading its own on the GPU.
    m_vertexBuffer = device.CreateBuffer(
        BufferUsage::Vertex, std::uint64_t{kMaxSpriteVertices} * frameSlots * sizeof(SpriteVertex), nullptr);
    m_vertexMapping = m_vertexBuffer ? m_vertexBuffer->Map() : nullptr;
    if (m_vertexMapping == nullptr) {
        m_vertexBuffer.reset();
    }
    m_verticesUsed = 0;
    Log(LogLevel::Info, kLogCategory, "Particle pipeline created");
    return true;
}

void VfxSpriteBatch::Destroy() {
    if (m_vertexBuffer && m_vertexMapping != nullptr) {
        m_vertexBuffer->Unmap();
    }
    m_vertexMapping = nullptr;
    m_vertexBuffer.reset();
    m_pipeline.reset();
    m_fragmentShader.reset();
    m_vertexShader.reset();
    m_verticesUsed = 0;
}

VfxSpriteBatch::InstanceSprites VfxSpriteBatch::BeginInstance(const FramePassContext& frame, const FrameTarget& hdr,
                                                              const FrameTarget& normal, const FrameTarget& depth) {
    // The sprites go straight into this instance's range of the current frame
    // slot's region of the mapped buffer. The pipeline writes the HDR and
    // normal targets against depth: without all three the scope would not
    // match it.
    const bool targets = hdr.view != VK_NULL_HANDLE && normal.view != VK_NULL_HANDLE && depth.view != VK_NULL_HANDLE;
    const bool sprites = m_pipeline && m_vertexMapping != nullptr && targets;
    const SpriteVertexRange range = PlaceSpriteVertices(frame.frameSlot, m_verticesUsed);
    InstanceSprites instance;
    instance.m_out = sprites ? static_cast<SpriteVertex*>(m_vertexMapping) + range.first : nullptr;
    instance.m_first = range.first;
    instance.m_capacity = sprites ? range.capacity : 0;
    return instance;
}

void VfxSpriteBatch::DrawInstance(const FramePassContext& frame, const InstanceSprites& sprites,
                                  const glm::mat4& viewProjection, const glm::vec3& cameraRight,
                                  const glm::vec3& cameraUp) {
    if (sprites.m_count == 0) {
        return;
    }
    // The host writes are coherent and visible to the submission that
    // follows; the range is this frame's alone.
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(m_pipeline.get());
    const VkCommandBuffer cmd = frame.commands;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    const VkBuffer buffer = m_vertexBuffer->GetHandle();
    const VkDeviceSize offset = VkDeviceSize{sprites.m_first} * sizeof(SpriteVertex);
    vkCmdBindVertexBuffers(cmd, 0, 1, &buffer, &offset);
    SpritePushConstants push;
    push.viewProjection = viewProjection;
    push.cameraRight = cameraRight;
    push.cameraUp = cameraUp;
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    vkCmdDraw(cmd, sprites.m_count, 1, 0, 0);
    m_verticesUsed += sprites.m_count;
    m_draws.push_back({sprites.m_first, sprites.m_count});
}

}  // namespace kavo::rhi
