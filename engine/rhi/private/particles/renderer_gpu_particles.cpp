// The renderer's GPU particle methods: short calls into its GpuParticlePool,
// which owns the pool's buffers, set, pipelines and emitter blocks.

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/particles/gpu_particle_pool.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

bool Renderer::CreateGPUParticles() {
    if (!device) {
        return false;
    }
    // The pool's set comes from the main pool and goes with it.
    const auto allocateMainSet = [this](VkDescriptorSetLayout layout, VkDescriptorSet& set) {
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = vk->descriptorPool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &layout;
        return vk->descriptorPool != VK_NULL_HANDLE &&
               static_cast<VkResult>(AllocateDescriptorSets(&allocate, &set)) == VK_SUCCESS;
    };
    return gpuParticles->Create(MakeFramePassSetup(*this), allocateMainSet, DepthFrameTarget(*this));
}

void Renderer::WriteGPUParticleDepthBinding() {
    gpuParticles->WriteDepthBinding(DepthFrameTarget(*this));
}

void Renderer::DestroyGPUParticles() {
    gpuParticles->Destroy();
}

void Renderer::ApplyVFXSystemToGPUParticles(const VFXSystemAsset& asset, const glm::vec3& position) {
    if (const std::optional<std::uint32_t> particles = gpuParticles->ApplyVFXSystem(asset, position)) {
        settings.particlesGpu = *particles;
    }
}

void Renderer::RenderGPUParticles() {
    if (!frameSlots.recording) {
        return;
    }
    gpuParticles->Record(CurrentFramePass(*this), HdrFrameTarget(*this), NormalFrameTarget(*this),
                         DepthFrameTarget(*this), settings, currentViewProj);
}

}  // namespace kavo::rhi
