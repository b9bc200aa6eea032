// The renderer's GPU culling: the cull objects are made over the scene
// buffers, and the scene, culling and draw commands come up with them.

#include "engine/core/console/console_system.h"
#include "engine/core/log.h"
#include "engine/rhi/private/culling/gpu_culling.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/settings/cull_commands.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

}  // namespace

bool Renderer::SetupCullPipeline() {
    if (!device) {
        return false;
    }
    // A second call starts from nothing rather than leaking the first set-up.
    DestroyCullPipeline();
    // The sets come from the main pool, like the scene sets, and go with it.
    const auto allocateSets = [this](const VkDescriptorSetAllocateInfo& info, VkDescriptorSet* sets) {
        VkDescriptorSetAllocateInfo copy = info;
        return static_cast<VkResult>(AllocateDescriptorSets(&copy, sets));
    };
    if (!culling->Create(MakeFramePassSetup(*this), sceneBuffers, vk->descriptorPool, allocateSets)) {
        DestroyCullPipeline();
        return false;
    }
    settings.gpuCull = true;
    Log(LogLevel::Info, kLogCategory, "GPU cull pipeline online");

    RegisterRendererCommands(MakeCullCommands());
    return true;
}

void Renderer::DestroyCullPipeline() {
    if (!device) {
        return;
    }
    culling->Destroy(device->GetDevice());
    // Without the pipeline the batch must cull on the CPU.
    settings.gpuCull = false;
}

}  // namespace kavo::rhi
