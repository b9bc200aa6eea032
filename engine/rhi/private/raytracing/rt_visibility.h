#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/raytracing/rt_effect_inputs.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// Ray-traced ambient occlusion and sun shadows: one ray per pixel per frame
/// each, blended into an R8 image at the render size (1 = unblocked). The
/// composite (environment binding 11) and the scene (sky-set binding 4) read
/// the occlusion; the scene reads the sun visibility at sky-set binding 6 in
/// place of the cascades while the shadows are ready and r.rt.shadows is on.
/// Without ray tracing both images still exist, cleared to 1, so those
/// bindings stay valid. Owns both effects' samplers, images, layouts,
/// pipelines and sets.
class RtVisibility {
public:
    /// Sampler and image, cleared to 1 and bound where the composite and the
    /// scene read it: all that exists of the effect until it is made (and
    /// all that exists without ray tracing). False without a size.
    bool CreateAOStandIn(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared);
    /// The stand-in made anew, then the pipeline, binding table and set.
    /// True once the effect is ready; logs "RT AO ready (...)".
    bool CreateAO(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared);
    /// (Re)creates the AO image at the render size, cleared to 1, and binds
    /// it: its own set, binding 11 of the environment sets, binding 4 of the
    /// sky set and of the probe capture's sky set. False without a size.
    bool CreateAOImage(vulkan::VulkanDevice& device, VkExtent2D renderSize, const RtSceneViews& views,
                       const RtSharedSets& shared);
    /// Traces this frame's AO ray per pixel (EndFrame, zone "RT-AO") when
    /// ready, r.rt.ao is on and the TLAS holds instances.
    void TraceAO(const RtTraceFrame& frame, float radius, bool enabled);
    void DestroyAO(VkDevice device, std::uint32_t& skySetEffectBindings);

    /// As CreateAOStandIn and CreateAO for the sun-shadow image (sky-set
    /// binding 6); CreateShadows logs "RT shadows ready (...)".
    bool CreateShadowStandIn(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared);
    bool CreateShadows(const RtEffectSetup& setup, const RtSceneViews& views, const RtSharedSets& shared);
    bool CreateShadowImage(vulkan::VulkanDevice& device, VkExtent2D renderSize, const RtSceneViews& views,
                           const RtSharedSets& shared);
    /// Traces this frame's sun ray per pixel (EndFrame, zone "RT-Shadows").
    void TraceShadows(const RtTraceFrame& frame, const glm::vec3& sunDirection, float maxDistance, bool enabled);
    void DestroyShadows(VkDevice device, std::uint32_t& skySetEffectBindings);

    /// Both images back to 1 (ResetTemporalHistory), after waiting for the
    /// frames in flight, which may still trace or sample them.
    void ClearImages(vulkan::VulkanDevice& device);
    /// The frame counters that seed the rays start over with the histories.
    void RestartAccumulation();

    [[nodiscard]] const RTVisibilityEffect& AO() const { return m_ao; }
    [[nodiscard]] RTVisibilityEffect& AO() { return m_ao; }
    [[nodiscard]] const RTVisibilityEffect& Shadows() const { return m_shadows; }
    [[nodiscard]] RTVisibilityEffect& Shadows() { return m_shadows; }

private:
    /// Writes the AO set's four bindings once everything they name exists.
    void WriteAODescriptors(VkDevice device, const RtSceneViews& views);
    void WriteShadowDescriptors(VkDevice device, const RtSceneViews& views);

    RTVisibilityEffect m_ao;
    RTVisibilityEffect m_shadows;
};

}  // namespace kavo::rhi
