// The one set allocation every ray-traced screen effect makes for its set 0.

#include "engine/rhi/private/raytracing/rt_effect_inputs.h"

#include "engine/rhi/private/vulkan/pipelines/descriptor_set_allocation.h"

namespace kavo::rhi {

VkDescriptorSet AllocateRtEffectSet(const RtEffectSetup& setup, VkDescriptorSetLayout layout) {
    return vulkan::AllocateOneDescriptorSet(setup.allocateSets, layout);
}

}  // namespace kavo::rhi
