#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/core/ecs/entity_id.h"
#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/meshlets/meshlet_frame_inputs.h"
#include "engine/rhi/private/meshlets/meshlet_instance_gather.h"
#include "engine/rhi/private/meshlets/meshlet_slots.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::core {
class World;
}

namespace kavo::rhi {

struct RendererSettings;

/// Mesh shaders, meshlets and the visibility buffer: the mesh-shader cube
/// demo; the meshlet set layout with the colour and visibility pipelines
/// (a task shader culls, a mesh shader expands); the render-size visibility
/// buffer the visibility pass draws instance, meshlet and triangle ids into;
/// and the resolve that shades those ids in the scene pass, with its
/// per-frame-slot instance arrays and sets. Made piece by piece at start-up
/// (nothing without mesh shaders), the visibility buffer again with every
/// render size; the mesh slots it draws stay the renderer's.
class MeshletRenderer {
public:
    /// One set of the layout from the renderer's main pool; null on failure
    /// (the pool logs it).
    using MainSetAllocator = std::function<VkDescriptorSet(VkDescriptorSetLayout)>;

    MeshletRenderer();
    ~MeshletRenderer();
    MeshletRenderer(const MeshletRenderer&) = delete;
    MeshletRenderer& operator=(const MeshletRenderer&) = delete;

    /// The cube demo's modules and pipeline; logs "Mesh shader pipeline
    /// online (cube demo)". False without mesh shaders (logged), the cube
    /// shaders (logged) or its pipeline.
    bool CreateCubeDemo(const FramePassSetup& setup);
    /// After the cube demo: the meshlet set layout, the task and mesh
    /// modules, the colour and visibility pipelines and the resolve's
    /// fragment module. A failed pipeline is simply absent: the passes that
    /// need it skip.
    void CreatePipelines(const FramePassSetup& setup);
    /// Points the slot's meshlet set (binding 0..5: the slot's first six
    /// meshlet buffers) at its current buffers, reusing the slot's set, then
    /// the mesh arrays. False for an id past 568, a slot without meshlets,
    /// without the set layout, or when no set can be allocated (the slot
    /// then has none).
    bool WriteSlotSet(vulkan::VulkanDevice& device, const MeshletSlots& slots, std::uint32_t slot,
                      const MainSetAllocator& allocate);

    /// The visibility id image at the render size (R32_UINT, cleared to 0
    /// and left shader-readable) with its sampler and depth image; points
    /// the resolve input sets at it and logs "Visibility buffer ready ...".
    /// False for an empty size.
    bool CreateVisibilityBuffer(vulkan::VulkanDevice& device, VkExtent2D renderSize);
    void DestroyVisibilityBuffer(VkDevice device);
    /// Binding `binding` of each set that exists: the visibility id image.
    /// Nothing without the image or its sampler.
    void WriteVisibilityBinding(VkDevice device, std::span<const VkDescriptorSet> sets, std::uint32_t binding) const;
    [[nodiscard]] bool HasVisibilityImage() const {
        return m_idImage.view != VK_NULL_HANDLE && m_idSampler != VK_NULL_HANDLE;
    }

    /// Once at start-up, after the visibility buffer: the per-frame-slot
    /// instance arrays, the mesh-array set and the resolve input sets. The
    /// deferred-shading pipeline is left to the first frame that draws the
    /// resolve (MakeResolvePipeline). True when everything that pipeline
    /// needs exists afterwards.
    bool CreateResolveInputs(vulkan::VulkanDevice& device, const MeshletSlots& slots, const MeshletSceneSets& scene,
                             const MainSetAllocator& allocate);
    /// Makes the resolve pipeline CreateResolveInputs left to the first frame
    /// that draws it: true when it exists afterwards. One attempt: a failure
    /// is logged once. Logs "Meshlet resolve pipeline online (deferred shade
    /// from VID)" when it makes it.
    bool MakeResolvePipeline(vulkan::VulkanDevice& device, const MeshletSceneSets& scene);
    /// Points each frame slot's resolve input set at the id image and that
    /// slot's instance array.
    void WriteResolveInputSets(VkDevice device) const;

    /// The visibility pass: clears the meshlet-drawn flags and, while
    /// r.meshlet_demo is on and its pipeline and images exist, draws the demo
    /// grid, or with r.meshlet.static the world's mesh entities, into the id
    /// image. `gather` comes without slotReady, which the pass fills in.
    /// Outside any rendering scope.
    void RecordVisibility(vulkan::VulkanDevice& device, const MeshletFrame& frame, const MeshletSlots& slots,
                          MeshletGatherInputs gather, const RendererSettings& settings, core::World* world);
    /// The cube demo in the open scene scope while r.meshshader_demo is on.
    void RecordCubeDemo(vulkan::VulkanDevice& device, const MeshletFrame& frame, const FrameTarget& hdr,
                        const FrameTarget& normal, const FrameTarget& depth, bool enabled) const;
    /// The full-screen resolve in the open scene scope while r.meshlet_demo
    /// is on, making its pipeline first when still pending.
    void RecordResolve(vulkan::VulkanDevice& device, const MeshletFrame& frame, const MeshletSlots& slots,
                       const MeshletSceneSets& scene, const FrameTarget& hdr, const FrameTarget& normal,
                       const FrameTarget& depth, const RendererSettings& settings);

    /// Releases the meshlet pipelines, modules, set layouts and the
    /// visibility buffer (the sets go back with their pool).
    void DestroyPipelines(VkDevice device);
    /// Releases the cube demo pipeline and its modules.
    void DestroyCubeDemo();

    /// Whether the last visibility pass drew the entity through meshlets.
    [[nodiscard]] bool IsDrawn(EntityID entity) const { return m_gather.IsDrawn(entity); }
    /// The pipeline the slots' sets are written for; absent without mesh shaders.
    [[nodiscard]] bool HasColourPipeline() const { return m_colourPipeline != nullptr; }
    [[nodiscard]] vulkan::VulkanMeshShaderPipeline* VisibilityPipeline() const { return m_visibilityPipeline.get(); }
    [[nodiscard]] const OwnedImage& IdImage() const { return m_idImage; }
    [[nodiscard]] VkExtent2D VisibilityExtent() const { return m_extent; }
    [[nodiscard]] const std::array<std::unique_ptr<vulkan::VulkanBuffer>, 2>& InstanceBuffers() const {
        return m_instanceBuffers;
    }
    [[nodiscard]] const std::array<VkDescriptorSet, 2>& ResolveInputSets() const { return m_resolveInputSets; }
    [[nodiscard]] IRHIPipeline* ResolvePipeline() const { return m_resolvePipeline.get(); }
    [[nodiscard]] bool ResolvePipelinePending() const { return m_resolvePipelinePending; }

private:
    /// Element s of the eight mesh arrays: slot s's meshlet buffers, or the
    /// lowest slot's that has them (tangents and colours fall back to positions).
    void WriteMeshArraySet(vulkan::VulkanDevice& device, const MeshletSlots& slots);

    // Cube demo.
    std::unique_ptr<vulkan::VulkanShaderModule> m_cubeMeshShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_demoFragmentShader;
    std::unique_ptr<vulkan::VulkanMeshShaderPipeline> m_cubePipeline;
    // Meshlet path.
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;  // six storage buffers, task | mesh | fragment
    std::unique_ptr<vulkan::VulkanShaderModule> m_taskShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_meshShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_visibilityFragmentShader;
    std::unique_ptr<vulkan::VulkanMeshShaderPipeline> m_colourPipeline;      // made, never drawn with
    std::unique_ptr<vulkan::VulkanMeshShaderPipeline> m_visibilityPipeline;  // R32_UINT id output
    // Visibility buffer, render size.
    OwnedImage m_idImage;                    // R32_UINT, colour attachment and sampled
    VkSampler m_idSampler = VK_NULL_HANDLE;  // nearest, clamp to edge
    OwnedImage m_depthImage;                 // D32, depth attachment
    VkExtent2D m_extent{0, 0};
    std::uint64_t m_idBytes = 0;
    std::uint64_t m_depthBytes = 0;
    /// The instance array of each frame slot (kMeshletInstanceArrayBytes,
    /// host-visible), made by the resolve set-up; the pass writes the
    /// current slot's buffer, which no frame in flight reads.
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, 2> m_instanceBuffers;
    // Visibility-buffer resolve (inputs made by CreateResolveInputs).
    std::unique_ptr<vulkan::VulkanShaderModule> m_resolveFragmentShader;
    VkDescriptorSetLayout m_meshArraySetLayout = VK_NULL_HANDLE;  // eight arrays of 569 storage buffers
    VkDescriptorSet m_meshArraySet = VK_NULL_HANDLE;
    bool m_meshArraySetWritten = false;  // a later rewrite waits for the device first
    VkDescriptorSetLayout m_resolveInputSetLayout = VK_NULL_HANDLE;  // id image, instance array
    /// Per frame slot: the id image and that slot's instance array.
    std::array<VkDescriptorSet, 2> m_resolveInputSets{};
    /// Made by the first frame that draws the resolve (MakeResolvePipeline).
    std::unique_ptr<IRHIPipeline> m_resolvePipeline;
    /// CreateResolveInputs made the inputs and the pipeline is still to be
    /// made: the next MakeResolvePipeline tries, once.
    bool m_resolvePipelinePending = false;
    /// Sets given up by slots whose buffers went away, taken before the pool
    /// is asked again (rewritten only when no frame in flight reads them).
    std::vector<VkDescriptorSet> m_spareSets;
    /// This frame's instances and the entities they drew.
    MeshletInstanceGather m_gather;
};

}  // namespace kavo::rhi
