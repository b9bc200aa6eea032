#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/format.h"
#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/rhi_pipeline.h"
#include "engine/rhi/ui_draw_submission.h"

namespace kavo::rhi {

class BindlessTextureRegistry;
class Font;

/// The UI overlay: the frame's 2D draw lists drawn over the finished image.
/// Owns the UI font, its atlas (image, view, sampler, set layout, pool and
/// set), the UI pipeline and its host-visible vertex buffer, this frame's
/// submissions and the texture-set -> bindless-slot map that image commands
/// draw through. Made whole for each font, released whole at shutdown.
class UIOverlay {
public:
    static constexpr std::uint32_t kFramesInFlight = 2;  // the renderer's frame slots, one vertex region each

    /// Where the overlay draws: the output's size and the swap chain's
    /// pre-rotation (quarter turns; 0 without one).
    struct Output {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t preRotation = 0;
    };
    /// Runs one submission's recording inside the renderer's "UI" GPU zone.
    using InZone = std::function<void(const std::function<void()>&)>;

    UIOverlay();
    ~UIOverlay();
    UIOverlay(const UIOverlay&) = delete;
    UIOverlay& operator=(const UIOverlay&) = delete;

    /// Drops the font before a new one is baked, so a failed load leaves none;
    /// the atlas and pipeline stay until the next Create or Destroy.
    void DropFont();
    /// Takes the baked font and makes its atlas, the pipeline (bindless when
    /// the registry gave the atlas a slot) for the target format and the
    /// vertex buffer. False, with the font dropped, when the atlas or the
    /// pipeline cannot be made.
    [[nodiscard]] bool Create(const FramePassSetup& setup, std::unique_ptr<Font> font,
                              BindlessTextureRegistry* bindless, Format targetFormat);
    /// (Re)builds the UI pipeline from the current shader code: bindless only
    /// when the atlas got a slot in the registry (text vertices carry that
    /// slot). False, logged, when a shader or the pipeline cannot be made.
    [[nodiscard]] bool BuildPipeline(const FramePassSetup& setup, BindlessTextureRegistry* bindless,
                                     Format targetFormat);
    /// Releases the font, the atlas and the pipeline objects, and drops the
    /// submissions; waits for the device first when there is something on it.
    void Destroy(vulkan::VulkanDevice* device);

    /// Queues a 2D list for this frame.
    void Submit(const UIDrawSubmission& submission) { m_submissions.push_back(submission); }
    /// Records every submission in order when the pipeline and font exist
    /// (inside the caller's rendering scope on the output), each inside
    /// `inZone`, then empties the submissions. `debugView`: a full-screen
    /// debug view is shown, so only the window-pixel lists draw.
    /// `bindlessSet`: the registry's set, bound in bindless mode.
    void Record(const FramePassContext& frame, const Output& output, VkDescriptorSet bindlessSet, bool debugView,
                const InZone& inZone);

    /// Remembers a texture's set -> bindless slot, for image commands.
    void SetTextureSlot(std::uint64_t set, std::int32_t slot) { m_textureSlots[set] = slot; }
    /// Forgets one texture's set (released), or every one (their pools went).
    void ForgetTextureSet(std::uint64_t set) { m_textureSlots.erase(set); }
    void ForgetTextureSets() { m_textureSlots.clear(); }

    /// The UI font; null until a load succeeded.
    [[nodiscard]] const Font* GetFont() const { return m_font.get(); }
    /// Whether the pipeline samples through the bindless registry.
    [[nodiscard]] bool Bindless() const { return m_bindless; }
    /// The atlas's bindless slot; 0xFFFFFFFF when none.
    [[nodiscard]] std::uint32_t AtlasSlot() const { return m_atlasSlot; }
    [[nodiscard]] const std::vector<UIDrawSubmission>& Submissions() const { return m_submissions; }
    [[nodiscard]] const std::unordered_map<std::uint64_t, std::int32_t>& TextureSlots() const { return m_textureSlots; }

private:
    /// The atlas image from the font's bitmap (copied and moved to
    /// shader-read-only), its view, sampler, set layout, pool and set, and a
    /// bindless slot when there is a registry. Replaces an earlier atlas.
    [[nodiscard]] bool UploadAtlas(vulkan::VulkanDevice& device, BindlessTextureRegistry* bindless);
    /// Releases the atlas objects, after the device is idle when there are any.
    void DestroyAtlas(vulkan::VulkanDevice* device);
    /// One submission: its vertices into this frame slot's region from
    /// vertexBase on, its draws, then the whole output as viewport and scissor again.
    void RecordSubmission(const FramePassContext& frame, const Output& output, VkDescriptorSet bindlessSet,
                          const UIDrawSubmission& submission, std::uint32_t& vertexBase);

    std::unique_ptr<Font> m_font;
    VkImage m_atlasImage = VK_NULL_HANDLE;  // R8 UNORM, atlasSize squared, shader-read-only once uploaded
    VkDeviceMemory m_atlasMemory = VK_NULL_HANDLE;
    VkImageView m_atlasView = VK_NULL_HANDLE;
    VkSampler m_atlasSampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;  // binding 0: one combined image sampler
    VkDescriptorPool m_setPool = VK_NULL_HANDLE;         // holds m_set alone
    VkDescriptorSet m_set = VK_NULL_HANDLE;
    std::uint32_t m_atlasSlot = 0xFFFFFFFF;  // bindless slot of the atlas; 0xFFFFFFFF when none
    bool m_bindless = false;                 // the pipeline samples through the bindless registry
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_pipeline;
    /// One region of kUIVertexBytesPerFrame per frame slot, host-visible.
    std::unique_ptr<vulkan::VulkanBuffer> m_vertexBuffer;
    std::vector<UIDrawSubmission> m_submissions;  // this frame's 2D lists, drawn and cleared by Record
    /// Texture descriptor-set handle -> bindless slot, for image commands.
    std::unordered_map<std::uint64_t, std::int32_t> m_textureSlots;
};

}  // namespace kavo::rhi
