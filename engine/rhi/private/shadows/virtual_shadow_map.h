#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/shadows/shadow_casters.h"
#include "engine/rhi/private/shadows/shadow_pass_commands.h"
#include "engine/rhi/private/shadows/virtual_shadow_math.h"
#include "engine/rhi/private/shadows/virtual_shadow_residency.h"
#include "engine/rhi/private/shadows/vsm_atlas_objects.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

/// The local bounds of a mesh slot (Renderer::GetMeshBounds).
using MeshBoundsFn = std::function<void(std::uint32_t slot, glm::vec3& min, glm::vec3& max)>;

/// The virtual shadow map, the sun's alternative to the cascades while r.vsm
/// is on: a 4096 x 4096 D32 atlas of four 2048 x 2048 clipmap levels around
/// the camera, bound page by page when the device offers sparse residency (so
/// levels and trailing pages can be evicted), else in one allocation; its
/// view and sampler, which it writes into shadow-set binding 4; and the pass
/// that draws the frame's casters into every level whose frustum they reach.
class VirtualShadowMap {
public:
    VirtualShadowMap();
    ~VirtualShadowMap();
    VirtualShadowMap(const VirtualShadowMap&) = delete;
    VirtualShadowMap& operator=(const VirtualShadowMap&) = delete;

    /// The atlas: sparse and bound page by page when the device and the
    /// format allow it (`maxPages` then becomes the pages per level), else
    /// one allocation (the reason logged at error level); its view, sampler,
    /// shadow-set binding 4 and the layout its descriptors name. False, with
    /// nothing kept, when no atlas image with memory could be made.
    [[nodiscard]] bool Create(vulkan::VulkanDevice& device, VkDescriptorSet shadowSet, std::uint32_t& maxPages);
    /// Releases the atlas, its view, sampler and every page memory (without a
    /// device only forgets them), and zeroes the sparse state; safe after a
    /// partial creation and twice.
    void Destroy(VkDevice device);
    /// Brings the sparse page residency in line with the caps for the level
    /// extents and writes shadow-set binding 4 again. False, with no Vulkan
    /// call, when it already is or when the atlas is not sparse. Blocks until
    /// the GPU is idle.
    bool RebindResidency(vulkan::VulkanDevice& device, const VSMResidencyCaps& caps,
                         const std::array<float, kVSMLevelCount>& levelExtents, VkDescriptorSet shadowSet);
    /// The four levels drawn into the cleared atlas with `pipeline`, each
    /// caster culled against each level's frustum; logs the counts when
    /// `logStats`. The atlas leaves and returns to its sampled layout.
    void Record(const FramePassContext& frame, const IRHIPipeline& pipeline, const std::vector<ShadowCaster>& casters,
                const ShadowPassCommands& commands, const std::array<glm::mat4, kVSMLevelCount>& levelMatrices,
                const MeshBoundsFn& meshBounds, bool logStats);

    /// Whether the atlas image exists, and whether the pass can draw into it.
    [[nodiscard]] bool Exists() const { return m_atlas.image != VK_NULL_HANDLE; }
    [[nodiscard]] bool Drawable() const { return m_atlas.image != VK_NULL_HANDLE && m_atlas.view != VK_NULL_HANDLE; }
    /// The atlas's objects and sparse state.
    [[nodiscard]] const VSMAtlasObjects& Atlas() const { return m_atlas; }
    [[nodiscard]] VSMAtlasObjects& Atlas() { return m_atlas; }

private:
    /// Writes the atlas into shadow-set binding 4 (when the set exists).
    void WriteShadowSetBinding(VkDevice device, VkDescriptorSet shadowSet) const;

    VSMAtlasObjects m_atlas;
};

}  // namespace kavo::rhi
