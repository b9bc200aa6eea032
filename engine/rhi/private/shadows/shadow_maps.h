#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/shadows/cascade_shadow_math.h"
#include "engine/rhi/private/shadows/shadow_atlas_layout.h"
#include "engine/rhi/private/shadows/shadow_casters.h"
#include "engine/rhi/private/shadows/shadow_pass_commands.h"
#include "engine/rhi/private/shadows/shadow_pass_inputs.h"
#include "engine/rhi/private/shadows/spot_shadow_cache.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/renderer_lights.h"
#include "engine/rhi/rhi_pipeline.h"
#include "engine/rhi/scene_effect_state.h"

namespace kavo::core {
class World;
}

namespace kavo::rhi {

/// Allocates the shadow set from the renderer's main descriptor pool, falling
/// back to its overflow pools; non-success means failure.
using ShadowSetAllocator = std::function<VkResult(const VkDescriptorSetAllocateInfo&, VkDescriptorSet*)>;

/// Sun cascades and the spot and point shadow atlases: four D32 cascade maps,
/// a 4096 x 4096 spot atlas of sixteen tiles kept while their light stays the
/// same, a cube-array point atlas of four cubes redrawn every frame (with a
/// view per face), their sampler, and the shadow set (set 2 of the scene
/// pipelines) that names them; the depth-only caster pipelines; and the
/// frame's one walk of the casters, which the cascade, spot, point and
/// virtual shadow passes share. The set's layout belongs to the descriptor
/// infrastructure, and the set goes back with its pool.
class ShadowMaps {
public:
    ShadowMaps();
    ~ShadowMaps();
    ShadowMaps(const ShadowMaps&) = delete;
    ShadowMaps& operator=(const ShadowMaps&) = delete;

    /// Makes the depth-only caster pipeline of the three shadow passes, then
    /// its copy culling back faces for the virtual shadow levels; logs
    /// "Shadow pipeline created successfully". False when the shaders or the
    /// caster pipeline cannot be made.
    [[nodiscard]] bool CreatePipelines(const FramePassSetup& setup);
    /// Releases both pipelines.
    void DestroyPipelines();
    /// The four cascade maps at `resolution`, the shadow sampler, the spot
    /// and point atlases (given their sampled layout) and the shadow set of
    /// `setLayout`. The cascades are cleared to depth 1.0 in the same one
    /// blocking submission; `cascadesHoldClear` says whether it ran. Always
    /// true: failing Vulkan calls are logged and creation goes on.
    [[nodiscard]] bool Create(const FramePassSetup& setup, std::uint32_t resolution, VkDescriptorSetLayout setLayout,
                              const ShadowSetAllocator& allocateSets, bool& cascadesHoldClear);
    /// Releases what Create made and forgets what the atlases held; skips null
    /// handles, so it is safe after a partial creation and twice.
    void Destroy(VkDevice device);
    /// Clears every layer of a depth image to 1.0 and leaves it in the
    /// depth-stencil read-only layout, once: nothing when cleared is set or the
    /// image is null; sets cleared. Blocks until the GPU has finished.
    static void ClearDepthAtlasOnce(vulkan::VulkanDevice& device, VkImage image, std::uint32_t layerCount,
                                    bool& cleared);

    /// Whether the cascades can be drawn: the caster pipeline and cascade 0 exist.
    [[nodiscard]] bool CascadesReady() const;
    /// Fits the four cascade matrices and splits to the camera and the sun.
    /// False, leaving them, unless the cascades are ready.
    bool FitCascades(const CascadeFitInputs& fit);
    /// Hands the last fit's matrices and splits to the scene uniforms, which
    /// would otherwise sample the maps with identity matrices.
    void HandOverCascades(SceneEffectState& effects) const;
    /// The cascade pass: fits the cascades, walks the casters (once a frame)
    /// and records the depth rendering of each cascade at `resolution`; slots
    /// past the active count are cleared but get no casters. When the maps
    /// still hold the last drawing (`mapsUntouched`: nothing else wrote them
    /// since) and that drawing had the same cascade matrices, active count,
    /// resolution, `meshSlotChanges` and casters (buffers, index counts,
    /// slots and model matrices, to the bit), drawing again would write the
    /// same depths: nothing is recorded. False, with nothing recorded, unless
    /// the cascades are ready and the frame records.
    bool RecordCascades(const FramePassContext& frame, core::World& world, const CascadeFitInputs& fit,
                        const CasterLodView& lod, std::uint32_t resolution, bool mapsUntouched,
                        std::uint64_t meshSlotChanges);
    /// Whether the cascades hold a drawing the next pass may keep.
    [[nodiscard]] bool CascadesHeld() const { return m_cascadesHeld; }
    /// The next cascade pass draws again whatever its inputs.
    void ForgetCascades() { m_cascadesHeld = false; }
    /// Spot shadows: redraws the atlas tiles whose light key changed; records
    /// nothing at all when every slotted light's tile is cached.
    void RecordSpotShadows(const FramePassContext& frame, core::World& world,
                           const std::vector<SpotLightEntry>& spotLights, const CasterLodView& lod);
    /// Point shadows: redraws the six faces of every slotted light's cube.
    void RecordPointShadows(const FramePassContext& frame, core::World& world,
                            const std::vector<PointLightEntry>& pointLights, const CasterLodView& lod);
    /// Starts a frame of the shadow passes: the casters are walked again, at
    /// most once, by the first pass that draws (CollectCasters).
    void BeginFrame() { m_castersCollected = false; }
    /// The frame's caster walk, unless this frame already made it.
    void CollectCasters(core::World& world, const CasterLodView& lod);
    /// Every spot tile is drawn again by the next spot pass: the keys name the
    /// light alone, so casters that came or went would keep an old shadow.
    void ForgetSpotTiles() { m_spotTileKeys.fill(0); }

    /// The caster pipeline, and the one of the virtual shadow levels; null when absent.
    [[nodiscard]] IRHIPipeline* Pipeline() const { return m_pipeline.get(); }
    [[nodiscard]] IRHIPipeline* VirtualLevelPipeline() const { return m_virtualLevelPipeline.get(); }
    /// Light view-projection of each sun cascade, and the view depth (metres)
    /// up to which each is selected, from the last fit.
    [[nodiscard]] const std::array<glm::mat4, kShadowCascadeSlots>& CascadeMatrices() const {
        return m_cascadeMatrices;
    }
    [[nodiscard]] const std::array<float, kShadowCascadeSlots>& CascadeSplits() const { return m_cascadeSplits; }
    [[nodiscard]] const std::array<OwnedImage, kShadowCascadeSlots>& Cascades() const { return m_cascades; }
    [[nodiscard]] VkSampler Sampler() const { return m_sampler; }
    /// Set 2 of the scene pipelines; null until Create allocated it.
    [[nodiscard]] VkDescriptorSet Set() const { return m_set; }
    [[nodiscard]] const OwnedImage& SpotAtlas() const { return m_spotAtlas; }
    [[nodiscard]] const OwnedImage& PointAtlas() const { return m_pointAtlas; }
    /// The point atlas's face views, layer p x 6 + f.
    [[nodiscard]] const std::array<VkImageView, kPointAtlasLayers>& PointFaceViews() const { return m_pointFaceViews; }
    /// Whether the spot atlas (point atlas) was cleared or drawn at least once.
    [[nodiscard]] bool SpotAtlasCleared() const { return m_spotAtlasCleared; }
    [[nodiscard]] bool PointAtlasCleared() const { return m_pointAtlasCleared; }
    /// Key hash of the light last drawn per spot tile, 0 = none.
    [[nodiscard]] const SpotTileKeys& SpotTileHashes() const { return m_spotTileKeys; }
    [[nodiscard]] SpotTileKeys& SpotTileHashes() { return m_spotTileKeys; }
    /// The mesh slots and level-of-detail choice the caster walk reads; the
    /// renderer core fills it.
    [[nodiscard]] ShadowCasterMeshSource& CasterMeshes() { return m_casterMeshes; }
    [[nodiscard]] const ShadowCasterMeshSource& CasterMeshes() const { return m_casterMeshes; }
    /// This frame's casters once walked.
    [[nodiscard]] const std::vector<ShadowCaster>& Casters() const { return m_casters; }
    /// What the spot, point and virtual shadow passes record through.
    [[nodiscard]] ShadowPassCommands& Commands() { return m_commands; }
    [[nodiscard]] const ShadowPassCommands& Commands() const { return m_commands; }

private:
    std::unique_ptr<IRHIPipeline> m_pipeline;              // depth-only caster pipeline
    std::unique_ptr<IRHIPipeline> m_virtualLevelPipeline;  // the same culling back faces, for the y-flipped VSM levels
    std::array<glm::mat4, kShadowCascadeSlots> m_cascadeMatrices{glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f),
                                                                 glm::mat4(1.0f)};
    std::array<float, kShadowCascadeSlots> m_cascadeSplits{};
    std::array<OwnedImage, kShadowCascadeSlots> m_cascades{};  // "ShadowCascade0..3", D32
    VkSampler m_sampler = VK_NULL_HANDLE;
    VkDescriptorSet m_set = VK_NULL_HANDLE;  // returned with the pool
    OwnedImage m_spotAtlas;                  // 4096 x 4096, sixteen 1024 tiles
    OwnedImage m_pointAtlas;                 // 512 x 512 x 24 layers; view = cube array over all 24
    std::array<VkImageView, kPointAtlasLayers> m_pointFaceViews{};
    bool m_spotAtlasCleared = false;
    bool m_pointAtlasCleared = false;
    SpotTileKeys m_spotTileKeys{};
    ShadowCasterMeshSource m_casterMeshes;
    std::vector<ShadowCaster> m_casters;  // this frame's casters, kept for its capacity
    bool m_castersCollected = false;      // m_casters holds this frame's walk
    // What the cascades were last drawn from, valid while m_cascadesHeld.
    std::array<glm::mat4, kShadowCascadeSlots> m_drawnMatrices{};
    std::uint32_t m_drawnActiveCount = 0;
    std::uint32_t m_drawnResolution = 0;
    std::uint64_t m_drawnMeshSlotChanges = 0;
    std::vector<ShadowCaster> m_drawnCasters;
    bool m_cascadesHeld = false;
    ShadowPassCommands m_commands;
    std::vector<std::int32_t> m_slotScratch;  // per-light slots of a shadow pass, kept for its capacity
};

}  // namespace kavo::rhi
