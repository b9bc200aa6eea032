#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/rhi/particles/gpu_emitter_params.h"
#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

struct RendererSettings;
struct VFXSystemAsset;

/// The CPU side of the emitter blocks the simulation reads.
struct GpuEmitterState {
    std::array<GPUEmitterParams, kMaxGPUEmitters> blocks{};  // CPU copy of the emitter blocks
    std::uint32_t count = 0;
    bool vfxApplied = false;      // the blocks came from a VFX asset and stay as they are
    std::uint32_t frameSeed = 0;  // respawn hash seed, one more every simulated frame
};

/// The GPU particles: a pool of 4096 particles moved by a compute pass and
/// drawn as soft, additive sprites into the HDR target at the start of
/// EndFrame. Owns the particle and emitter buffers, the set layout and its
/// one set (from the renderer's main pool), the depth sampler, the
/// simulation and draw pipelines with their modules, and the emitter blocks;
/// made once at start-up, its depth binding rewritten whenever the depth
/// target is remade.
class GpuParticlePool {
public:
    /// One set of the layout from the renderer's main pool; false on failure
    /// (the pool logs it).
    using MainSetAllocator = std::function<bool(VkDescriptorSetLayout, VkDescriptorSet&)>;

    GpuParticlePool();
    ~GpuParticlePool();
    GpuParticlePool(const GpuParticlePool&) = delete;
    GpuParticlePool& operator=(const GpuParticlePool&) = delete;

    /// Releases any earlier pool, then makes the buffers (zeroed, so unseeded
    /// slots read as dead), set layout, set, simulation pipeline, depth
    /// sampler and draw pipeline, binds depth and logs "GPU particles ready
    /// (pool 4096 particles)". Each failing step logs its warning and returns
    /// false, keeping what it made; the pool then stays unavailable.
    bool Create(const FramePassSetup& setup, const MainSetAllocator& allocateMainSet, const FrameTarget& depth);
    /// Releases pipelines, modules, buffers, set layout and sampler (the set
    /// goes with the main pool) and marks the pool unavailable.
    void Destroy();
    /// Points the draw's depth binding at the depth view; nothing unless
    /// available with a set, a sampler and a view.
    void WriteDepthBinding(const FrameTarget& depth);
    /// Seeds settings.particlesGpu particles of the settings emitter and
    /// uploads them after the device is idle; nothing without the particle
    /// buffer or a particle.
    void SeedFromSettings(const RendererSettings& settings);
    /// Replaces the settings emitter by up to eight emitters mapped from the
    /// asset at position and seeds and uploads their particles. Returns the
    /// particles the asset asks for, which become r.particles.gpu; nothing
    /// (and no count) unless available with an emitter in the asset.
    std::optional<std::uint32_t> ApplyVFXSystem(const VFXSystemAsset& asset, const glm::vec3& position);
    /// The next frames rebuild the settings emitter again (r.particles.gpu).
    void UseSettingsEmitter() { m_emitters.vfxApplied = false; }
    /// The emitter blocks, one simulation step of 1/60 s, then the instanced
    /// draw over the HDR, normal and depth targets at the HDR target's size.
    /// Nothing unless available with both pipelines, a particle and every
    /// target's view.
    void Record(const FramePassContext& frame, const FrameTarget& hdr, const FrameTarget& normal,
                const FrameTarget& depth, const RendererSettings& settings, const glm::mat4& viewProj);

    /// Whether Create succeeded.
    [[nodiscard]] bool Available() const { return m_available; }
    /// The particles (4096, host-visible) and the eight emitter blocks.
    [[nodiscard]] vulkan::VulkanBuffer* ParticleBuffer() const { return m_particleBuffer.get(); }
    [[nodiscard]] vulkan::VulkanBuffer* EmitterBuffer() const { return m_emitterBuffer.get(); }
    [[nodiscard]] IRHIPipeline* SimPipeline() const { return m_simPipeline.get(); }
    [[nodiscard]] IRHIPipeline* DrawPipeline() const { return m_drawPipeline.get(); }
    [[nodiscard]] const GpuEmitterState& Emitters() const { return m_emitters; }
    [[nodiscard]] GpuEmitterState& Emitters() { return m_emitters; }

private:
    vulkan::VulkanDevice* m_device = nullptr;                // the device Create made everything on
    std::unique_ptr<vulkan::VulkanBuffer> m_particleBuffer;  // 4096 particles, host-visible
    std::unique_ptr<vulkan::VulkanBuffer> m_emitterBuffer;   // eight emitter blocks, written by the frame's commands
    std::unique_ptr<vulkan::VulkanShaderModule> m_simShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_simPipeline;
    std::unique_ptr<IRHIPipeline> m_drawPipeline;
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;  // particles, scene depth, emitters
    VkDescriptorSet m_set = VK_NULL_HANDLE;              // from the main pool
    VkSampler m_depthSampler = VK_NULL_HANDLE;           // nearest, clamp to edge
    bool m_available = false;
    GpuEmitterState m_emitters;
};

}  // namespace kavo::rhi
