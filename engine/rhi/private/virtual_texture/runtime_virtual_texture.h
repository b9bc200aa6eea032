#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/virtual_texture/rvt_context.h"
#include "engine/rhi/private/virtual_texture/rvt_gpu_helpers.h"
#include "engine/rhi/private/virtual_texture/virtual_texture_system.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// One entry of the feedback read-back ring (one per frame in flight).
struct RVTFeedbackRingEntry {
    MappedHostBuffer staging;     // render width x height words, zero-filled at creation
    bool pending = false;         // a copy was recorded into it
    std::uint32_t wordCount = 0;  // texels copied
};

/// The terrain's runtime virtual texture: the page cache, the 4096^2 atlas
/// its pages are rendered into, the page table the terrain looks pages up in
/// (each entry names the finest resident page over it, of whatever level),
/// and the feedback target whose read-back, two frames later, turns the
/// pages the terrain wants into requests. Owns the CPU page table, the cache
/// and every Vulkan object of the atlas, its page renderer, the sampler side
/// and the feedback ring; made once at start-up, with the feedback target
/// remade when the render size outgrows it.
/// A page holds the terrain material: the layer colours blended by the splat
/// map over the page's area, so the terrain drawn through the virtual
/// texture shows the same ground as without it.
/// Page renders and page-table uploads are one-off submissions that wait for
/// the graphics queue, which a page of a few thousand texels can afford.
class RuntimeVirtualTexture {
public:
    static constexpr std::uint32_t kFramesInFlight = 2;

    /// `pageTableDirty` is the renderer's flag that the page table must be
    /// uploaded again (r.rvt.invalidate sets it as well): every change of
    /// the CPU table sets it, the upload clears it.
    explicit RuntimeVirtualTexture(bool& pageTableDirty);
    ~RuntimeVirtualTexture();
    RuntimeVirtualTexture(const RuntimeVirtualTexture&) = delete;
    RuntimeVirtualTexture& operator=(const RuntimeVirtualTexture&) = delete;

    /// The set a page render reads the splat map from (a texture set of
    /// `materialSetLayout`, the renderer's single-texture layout).
    using MaterialSetSource = std::function<VkDescriptorSet()>;

    /// The RVT context, the CPU page table, the page cache and, when the
    /// device allows, the atlas, sampler side and feedback target at the
    /// render size. Pages are rendered from the splat map `materialSet`
    /// names at the time. Never fails start-up.
    void Initialize(const FramePassSetup& setup, VkExtent2D renderSize, VkDescriptorSetLayout materialSetLayout,
                    MaterialSetSource materialSet);
    /// The render-size feedback target and its two mapped read-back buffers.
    [[nodiscard]] bool CreateFeedback(vulkan::VulkanDevice& device, VkExtent2D renderSize);
    void DestroyFeedback(VkDevice device);
    /// Releases everything Initialize made and shuts the page cache down;
    /// with a null device only the CPU side.
    void Destroy(VkDevice device);

    /// Turns feedback words into page requests with the given use stamp;
    /// pages that get a slot are rendered at once.
    void ProcessFeedback(const std::uint32_t* words, int count, std::uint64_t stamp);
    /// The slot's pending feedback (its copy has landed once the slot's
    /// fence is signalled), then every `visualizeCadence` calls (0 = never)
    /// the r.rvt.visualize statistics line.
    void ProcessPendingFeedback(std::uint32_t slot, std::uint32_t visualizeCadence);
    /// Copies the CPU page table to the page-table image when it is dirty.
    void UploadPageTable(vulkan::VulkanDevice& device);

    /// Forgets every page: the cache and the CPU page table empty, the table
    /// marked for upload.
    void Invalidate();
    /// Forgets every page without marking the table for upload, as a new
    /// landscape does.
    void ClearPages();
    /// Invalidate, and the feedback already read back is dropped too: pages
    /// made resident for the last view, and the feedback its last frames
    /// asked for, would give a new view more detail than its own frames load.
    void ResetHistory();

    /// Moves the feedback target to the colour-attachment layout the first
    /// time a pass renders into it.
    void PrepareFeedbackTarget(VkCommandBuffer cmd);
    /// After the pass that rendered the feedback target: copies its corner
    /// of the render size into the frame slot's ring entry, visible to the
    /// host after the slot's fence, and marks the entry pending.
    void RecordFeedbackReadback(const FramePassContext& frame, VkExtent2D renderSize);

    [[nodiscard]] const RVTContext& Context() const { return m_context; }
    /// pageTableSize^2 entries, x + pageTableSize x y.
    [[nodiscard]] const std::vector<std::uint32_t>& PageEntries() const { return m_pageEntries; }
    [[nodiscard]] VirtualTextureSystem& Cache() { return m_cache; }
    [[nodiscard]] const VirtualTextureSystem& Cache() const { return m_cache; }
    /// Whether the atlas and its page renderer were made; pages are rendered
    /// only then. Tests switch it off to look at the page table alone.
    [[nodiscard]] bool GpuReady() const { return m_gpuReady; }
    void SetGpuReady(bool ready) { m_gpuReady = ready; }
    [[nodiscard]] VkImage AtlasImage() const { return m_atlasImage; }
    /// The terrain's set 2 (0 atlas, 1 page table); null without the sampler side.
    [[nodiscard]] VkDescriptorSetLayout SamplerSetLayout() const { return m_samplerSetLayout; }
    [[nodiscard]] VkDescriptorSet SamplerSet() const { return m_samplerSet; }
    [[nodiscard]] bool HasFeedbackTarget() const { return m_feedbackImage != VK_NULL_HANDLE; }
    [[nodiscard]] VkImageView FeedbackView() const { return m_feedbackView; }
    [[nodiscard]] VkExtent2D FeedbackExtent() const { return {m_feedbackWidth, m_feedbackHeight}; }
    /// The feedback target exists and is narrower or lower than the render
    /// size (it only grows: a smaller render size uses its corner).
    [[nodiscard]] bool FeedbackOutgrownBy(VkExtent2D renderSize) const;
    [[nodiscard]] std::array<RVTFeedbackRingEntry, kFramesInFlight>& FeedbackRing() { return m_feedbackRing; }
    [[nodiscard]] const std::array<RVTFeedbackRingEntry, kFramesInFlight>& FeedbackRing() const {
        return m_feedbackRing;
    }

private:
    /// The atlas (general layout), page-render pipeline and its set; false
    /// (logged) at the first step that fails.
    [[nodiscard]] bool CreateGPU(const FramePassSetup& setup, VkDescriptorSetLayout materialSetLayout);
    /// The atlas's sampled view and sampler, the page-table image and its
    /// mapped staging buffer, and the terrain's sampler set.
    [[nodiscard]] bool CreateSamplerSide(const FramePassSetup& setup);
    /// The page cache's callbacks: map a page to its slot and render its
    /// material; take an evicted page out of the page table.
    void OnPageResident(vulkan::VulkanDevice& device, const VTPageId& page, std::uint32_t slot);
    void OnPageEvicted(const VTPageId& page, std::uint32_t slot);

    bool& m_pageTableDirty;
    RVTContext m_context;
    std::vector<std::uint32_t> m_pageEntries;  // pageTableSize^2 entries, x + pageTableSize x y
    bool m_contextReady = false;
    std::uint32_t m_visualizeFrames = 0;  // frames counted towards the next statistics line
    VirtualTextureSystem m_cache;

    // Atlas: RGBA8, kept in the general layout (storage writes, sampled reads).
    VkImage m_atlasImage = VK_NULL_HANDLE;
    VkDeviceMemory m_atlasMemory = VK_NULL_HANDLE;
    VkImageView m_atlasView = VK_NULL_HANDLE;  // storage view of the page renderer
    VkDescriptorSetLayout m_computeSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> m_computeShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_computePipeline;
    VkDescriptorSet m_computeSet = VK_NULL_HANDLE;
    MaterialSetSource m_materialSet;  // set 1 of a page render: the splat map
    bool m_gpuReady = false;  // CreateGPU succeeded

    // Sampler side.
    VkImageView m_atlasSampledView = VK_NULL_HANDLE;
    VkSampler m_sampler = VK_NULL_HANDLE;
    VkImage m_pageTableImage = VK_NULL_HANDLE;  // RGBA8, shader-read-only between uploads
    VkDeviceMemory m_pageTableMemory = VK_NULL_HANDLE;
    VkImageView m_pageTableView = VK_NULL_HANDLE;
    MappedHostBuffer m_pageTableStaging;                         // pageTableSize^2 words
    VkDescriptorSetLayout m_samplerSetLayout = VK_NULL_HANDLE;  // 0 atlas, 1 page table
    VkDescriptorSet m_samplerSet = VK_NULL_HANDLE;

    // Feedback target at the render size and its ring.
    VkImage m_feedbackImage = VK_NULL_HANDLE;
    VkDeviceMemory m_feedbackMemory = VK_NULL_HANDLE;
    VkImageView m_feedbackView = VK_NULL_HANDLE;
    std::uint32_t m_feedbackWidth = 0;
    std::uint32_t m_feedbackHeight = 0;
    bool m_feedbackReady = false;  // moved to colour-attachment layout once
    std::array<RVTFeedbackRingEntry, kFramesInFlight> m_feedbackRing{};
};

}  // namespace kavo::rhi
