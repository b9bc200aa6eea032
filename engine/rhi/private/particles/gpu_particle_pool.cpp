// The GPU particle pool: 4096 particles in a storage buffer, stepped once
// per rendered frame by a compute pass and drawn as soft, additive sprites
// into the HDR target before bloom.
//
// Frames in flight and CPU writes: the emitter blocks change every frame,
// so they are never written through the mapping; the frame records them into
// its own command buffer (vkCmdUpdateBuffer) behind a barrier after the
// previous frame's reads, so each frame's simulation reads exactly its own
// blocks. The particle buffer is written by the CPU only when a burst is
// seeded (a console command, rare): the device is waited idle first, so no
// submitted frame is still reading or writing the range being replaced.

#include "engine/rhi/private/particles/gpu_particle_pool.h"

#include <algorithm>
#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/particles/gpu_particle.h"
#include "engine/rhi/particles/vfx/vfx_system_asset.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/particles/additive_sprite_state.h"
#include "engine/rhi/private/particles/gpu_particle_push_constants.h"
#include "engine/rhi/private/particles/gpu_particle_seeding.h"
#include "engine/rhi/private/vulkan/commands/image_barrier.h"
#include "engine/rhi/private/vulkan/commands/viewport_scissor.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_desc.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/storage_buffer_write.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

constexpr std::uint64_t kParticleBufferBytes = kGPUParticlePoolSize * sizeof(Particle);
constexpr std::uint64_t kEmitterBufferBytes = kMaxGPUEmitters * sizeof(GPUEmitterParams);
// Whatever the frame time: the simulation advances a fixed step per frame.
constexpr float kStep = 1.0f / 60.0f;

void WriteDepthSampler(VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler) {
    WriteImageBinding(device, set, 1, view, sampler, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
}

void MemoryBarrier(VkCommandBuffer cmd, VkPipelineStageFlags srcStages, VkAccessFlags srcAccess,
                   VkPipelineStageFlags dstStages, VkAccessFlags dstAccess) {
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    vkCmdPipelineBarrier(cmd, srcStages, dstStages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

void DepthReadBarrier(VkCommandBuffer cmd, VkImage depth, VkPipelineStageFlags srcStages, VkAccessFlags srcAccess,
                      VkPipelineStageFlags dstStages, VkAccessFlags dstAccess) {
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    RecordImageTransition(cmd, depth, range, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, srcAccess, dstAccess, srcStages, dstStages);
}

}  // namespace

GpuParticlePool::GpuParticlePool() = default;
GpuParticlePool::~GpuParticlePool() = default;

bool GpuParticlePool::Create(const FramePassSetup& setup, const MainSetAllocator& allocateMainSet,
                             const FrameTarget& depth) {
    // A second call starts from nothing rather than leaking the first pool.
    Destroy();
    m_device = &setup.device;
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();

    // Unseeded slots must read as dead (alive 0), so both buffers start zeroed.
    const std::vector<std::uint8_t> zeros(kParticleBufferBytes, 0);
    m_particleBuffer = device.CreateBuffer(BufferUsage::Storage, kParticleBufferBytes, zeros.data());
    if (!m_particleBuffer) {
        Log(LogLevel::Warning, kLogCategory, "GPU particles: SSBO create failed");
        return false;
    }
    m_emitterBuffer =
        device.CreateBuffer(BufferUsage::Storage | BufferUsage::TransferDestination, kEmitterBufferBytes, zeros.data());
    if (!m_emitterBuffer) {
        Log(LogLevel::Warning, kLogCategory, "GPU particles: emitter SSBO create failed");
        return false;
    }

    const VkDescriptorSetLayoutBinding bindings[3] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
    };
    m_setLayout = CreateDescriptorSetLayout(vkDevice, bindings);
    if (m_setLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "GPU particles: set layout failed");
        return false;
    }

    m_simShader = vulkan::MakeShaderModule(device, ShaderStage::Compute, setup.shaderCode("gpu_particle_sim.comp"));
    if (!m_simShader) {
        Log(LogLevel::Warning, kLogCategory, "GPU particles: sim shader failed");
        return false;
    }
    ComputePipelineDesc computeDesc;
    computeDesc.shader = m_simShader.get();
    computeDesc.setLayouts = {m_setLayout};
    m_simPipeline = device.CreateComputePipeline(computeDesc);
    if (!m_simPipeline) {
        Log(LogLevel::Warning, kLogCategory, "GPU particles: sim pipeline failed");
        return false;
    }

    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!allocateMainSet(m_setLayout, set)) {
        Log(LogLevel::Warning, kLogCategory, "GPU particles: descriptor set alloc failed");
        return false;
    }
    m_set = set;
    WriteStorageBufferBinding(vkDevice, set, 0, m_particleBuffer->GetHandle());
    WriteStorageBufferBinding(vkDevice, set, 2, m_emitterBuffer->GetHandle());

    m_depthSampler = CreateFrameSampler(vkDevice, false, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 1.0f);
    if (m_depthSampler == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "GPU particles: depth sampler failed");
        return false;
    }

    m_vertexShader = vulkan::MakeShaderModule(device, ShaderStage::Vertex, setup.shaderCode("gpu_particle.vert"));
    m_fragmentShader = vulkan::MakeShaderModule(device, ShaderStage::Fragment, setup.shaderCode("gpu_particle.frag"));
    if (!m_vertexShader || !m_fragmentShader) {
        Log(LogLevel::Warning, kLogCategory, "GPU particles: draw shaders missing");
        return false;
    }

    // No vertex input: the vertex shader reads its particle by instance index
    // and its corner by vertex index, six vertices a particle.
    GraphicsPipelineDesc desc;
    desc.vertexShader = m_vertexShader.get();
    desc.fragmentShader = m_fragmentShader.get();
    SetAdditiveSpriteState(desc);
    desc.setLayouts = {m_setLayout};
    m_drawPipeline = device.CreateGraphicsPipeline(desc);
    if (!m_drawPipeline) {
        Log(LogLevel::Warning, kLogCategory, "GPU particles: draw pipeline failed");
        return false;
    }

    m_available = true;
    WriteDepthBinding(depth);
    Log(LogLevel::Info, kLogCategory, "GPU particles ready (pool {} particles)", kGPUParticlePoolSize);
    return true;
}

void GpuParticlePool::WriteDepthBinding(const FrameTarget& depth) {
    if (!m_available || m_device == nullptr || m_set == VK_NULL_HANDLE || depth.view == VK_NULL_HANDLE ||
        m_depthSampler == VK_NULL_HANDLE) {
        return;
    }
    WriteDepthSampler(m_device->GetDevice(), m_set, depth.view, m_depthSampler);
}

void GpuParticlePool::Destroy() {
    m_available = false;
    if (m_device == nullptr) {
        return;
    }
    const VkDevice vkDevice = m_device->GetDevice();
    m_simPipeline.reset();
    m_drawPipeline.reset();
    m_simShader.reset();
    m_vertexShader.reset();
    m_fragmentShader.reset();
    m_particleBuffer.reset();
    m_emitterBuffer.reset();
    // The set belongs to the main pool and goes with it.
    m_set = VK_NULL_HANDLE;
    DestroySetLayout(vkDevice, m_setLayout);
    DestroySampler(vkDevice, m_depthSampler);
}

void GpuParticlePool::SeedFromSettings(const RendererSettings& settings) {
    if (!m_particleBuffer || settings.particlesGpu == 0) {
        return;
    }
    const GPUEmitterParams emitter = BuildGPUEmitterParams(settings);
    std::vector<Particle> particles(emitter.particleCount);
    SeedGPUParticles(particles, emitter);
    m_emitters.frameSeed = 0;
    // Frames in flight may still simulate or draw the pool.
    m_device->WaitIdle();
    m_particleBuffer->UpdateData(particles.data(), particles.size() * sizeof(Particle), 0);
}

std::optional<std::uint32_t> GpuParticlePool::ApplyVFXSystem(const VFXSystemAsset& asset, const glm::vec3& position) {
    if (!m_available || asset.emitters.empty()) {
        return std::nullopt;
    }
    const GPUEmitterSet mapped = MapVFXSystemToGPUEmitters(asset, position);
    m_emitters.blocks = mapped.emitters;
    m_emitters.count = mapped.emitterCount;
    m_emitters.vfxApplied = true;
    std::vector<Particle> particles(std::max<std::uint32_t>(mapped.particleCount, 1));
    for (std::uint32_t e = 0; e < mapped.emitterCount; ++e) {
        SeedGPUParticles(particles, mapped.emitters[e]);
    }
    m_emitters.frameSeed = 0;
    if (mapped.particleCount > 0 && m_particleBuffer) {
        // Frames in flight may still simulate or draw the pool.
        m_device->WaitIdle();
        m_particleBuffer->UpdateData(particles.data(), std::size_t{mapped.particleCount} * sizeof(Particle), 0);
    }
    return mapped.particleCount;
}

void GpuParticlePool::Record(const FramePassContext& frame, const FrameTarget& hdr, const FrameTarget& normal,
                             const FrameTarget& depthTarget, const RendererSettings& settings,
                             const glm::mat4& viewProj) {
    const std::uint32_t count = std::min<std::uint32_t>(settings.particlesGpu, kGPUParticlePoolSize);
    if (!m_available || count < 1 || !m_simPipeline || !m_drawPipeline || hdr.view == VK_NULL_HANDLE ||
        normal.view == VK_NULL_HANDLE || depthTarget.view == VK_NULL_HANDLE) {
        return;
    }
    const VkCommandBuffer cmd = frame.commands;
    const auto* sim = static_cast<const vulkan::VulkanPipelineBase*>(m_simPipeline.get());
    const auto* draw = static_cast<const vulkan::VulkanPipelineBase*>(m_drawPipeline.get());

    if (!m_emitters.vfxApplied) {
        // Rebuilt every frame, so a settings change shows at once.
        m_emitters.blocks[0] = BuildGPUEmitterParams(settings);
        m_emitters.blocks[0].particleCount = count;
        m_emitters.count = 1;
    }
    const std::uint32_t emitterCount = std::min<std::uint32_t>(m_emitters.count, kMaxGPUEmitters);

    // The previous frame's simulation may still read the blocks: its reads
    // finish before this frame's write, which is recorded in stream order.
    MemoryBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, 0);
    if (emitterCount > 0) {
        vkCmdUpdateBuffer(cmd, m_emitterBuffer->GetHandle(), 0, emitterCount * sizeof(GPUEmitterParams),
                          m_emitters.blocks.data());
    }
    // Seeding's host writes, the emitter write, the last frame's simulation
    // and its draw's reads all come before this frame's simulation.
    MemoryBarrier(cmd,
                  VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                  VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);

    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, sim->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, sim->GetLayout(), 0, 1, &m_set, 0, nullptr);
    GPUParticleSimParams params;
    params.deltaTime = kStep;
    params.particleCount = count;
    params.frameSeed = m_emitters.frameSeed++;
    params.emitterCount = emitterCount;
    vkCmdPushConstants(cmd, sim->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(params), &params);
    vkCmdDispatch(cmd, GPUParticleGroupCount(count), 1, 1);

    MemoryBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                  VK_PIPELINE_STAGE_VERTEX_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    // The scene pass's colour writes come before this pass loads and blends
    // onto them, and its depth (now read-only) before the depth test reads it.
    MemoryBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    DepthReadBarrier(cmd, depthTarget.image,
                     VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                     VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT);

    VkRenderingAttachmentInfo color[2]{};
    for (VkRenderingAttachmentInfo& attachment : color) {
        attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    }
    color[0].imageView = hdr.view;
    color[1].imageView = normal.view;
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = depthTarget.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    const VkExtent2D extent = hdr.extent;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, extent};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 2;
    rendering.pColorAttachments = color;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &rendering);
    SetViewportAndScissor(cmd, extent);

    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, draw->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, draw->GetLayout(), 0, 1, &m_set, 0, nullptr);
    const GPUParticlePushConstants push =
        MakeGPUParticlePushConstants(viewProj, settings.particlesStretch, settings.particlesSoft);
    vkCmdPushConstants(cmd, draw->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    vkCmdDraw(cmd, 6, count, 0, 0);
    vkCmdEndRendering(cmd);

    // The depth attachment's store counts as a write: the passes after this
    // one sample depth in their shaders as they did straight after the scene.
    VkPipelineStageFlags depthReaders = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    if (m_device->GetCaps().rayTracing) {
        depthReaders |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR;
    }
    DepthReadBarrier(cmd, depthTarget.image, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, depthReaders, VK_ACCESS_SHADER_READ_BIT);
}

}  // namespace kavo::rhi
