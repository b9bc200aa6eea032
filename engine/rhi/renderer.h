#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/console_system.h"
#include "engine/core/debug_line.h"
#include "engine/rhi/font.h"
#include "engine/rhi/renderer_lights.h"
#include "engine/rhi/renderer_settings.h"
#include "engine/rhi/ui_draw_submission.h"

// The Vulkan handle type of a descriptor set, named without the Vulkan
// headers (it is this opaque pointer on every 64-bit target).
struct VkDescriptorSet_T;

namespace kavo::rhi {

namespace vulkan {
class VulkanCommandBuffer;
class VulkanDevice;
class VulkanFence;
class VulkanSwapchain;
class VulkanTexture;
}  // namespace vulkan

class BindlessTextureRegistry;
struct RendererVulkanObjects;

/// One texture of the renderer's texture table, indexed by texture id.
struct TextureEntry {
    std::unique_ptr<vulkan::VulkanTexture> texture;  // null for an empty entry
    VkDescriptorSet_T* descriptorSet = nullptr;      // the texture's own set, for draws without bindless
    std::int32_t bindlessSlot = -1;                  // -1 when the texture has none
};

/// The one object through which the engine draws. It owns every GPU object
/// through the Vulkan device it creates; the engine writes the public
/// per-frame state between BeginFrame and DrawScene. No virtual functions, no
/// base class; main thread only.
///
/// Declaration order is destruction order reversed: the device comes first so
/// that it is destroyed last, after every object made from it.
class Renderer {
public:
    static constexpr std::uint32_t kFramesInFlight = 2;

    /// Defaults only; creates no GPU object.
    Renderer();
    /// Shuts down a still-initialised renderer, then releases the members,
    /// device last.
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Releases the GPU objects and clears `initialized`; does nothing when
    /// not initialised, so a second call is harmless.
    void Shutdown();

    /// The texture's bindless slot; -1 for an unknown id or a texture without one.
    [[nodiscard]] std::int32_t GetTextureBindlessSlot(std::uint32_t textureId) const;

    /// The r.* commands that read and set this renderer's settings (name,
    /// help, handler holding this renderer). A toggle takes "0" as off and any
    /// other argument as on; no argument prints the value.
    [[nodiscard]] std::vector<core::ConsoleCommand> MakeSettingsCommands();
    /// Registers every settings command except r.cull, which exists only once
    /// the GPU cull pipeline does; a later call replaces the earlier handlers.
    void RegisterSettingsCommands();

    // Device and presentation.
    std::unique_ptr<vulkan::VulkanDevice> device;
    std::unique_ptr<vulkan::VulkanSwapchain> swapchain;
    /// Raw Vulkan handles owned by the renderer (pools, layouts, queries),
    /// released by Shutdown.
    std::unique_ptr<RendererVulkanObjects> vk;
    std::uint32_t displayWidth = 0;  // window size, pixels
    std::uint32_t displayHeight = 0;
    std::uint32_t renderWidth = 0;  // scene size: max(1, display x render scale)
    std::uint32_t renderHeight = 0;
    bool initialized = false;
    std::uint32_t frameIndex = 0;  // frame slot, 0 or 1, flipped by EndFrame
    std::array<std::unique_ptr<vulkan::VulkanCommandBuffer>, kFramesInFlight> frameCommandBuffers;
    std::array<std::unique_ptr<vulkan::VulkanFence>, kFramesInFlight> frameFences;
    double timestampPeriodNs = 0.0;
    bool timestampsUsable = false;

    // Descriptor infrastructure.
    /// Absent when the device cannot do bindless texturing.
    std::unique_ptr<BindlessTextureRegistry> bindlessRegistry;

    // Textures.
    std::vector<TextureEntry> textures;
    std::uint32_t nextTextureId = 0;
    std::uint32_t whiteTextureId = 0;
    std::int32_t ptCheckerTextureId = -1;
    std::int32_t ptNormalMapTextureId = -1;
    std::int32_t ptOrmTextureId = -1;
    std::int32_t parallaxHeightTextureId = -1;
    std::int32_t hairGradientTextureId = -1;
    std::int32_t grassGradientTextureId = -1;

    // Public per-frame state, written by the engine between BeginFrame and DrawScene.
    glm::vec3 sunDirection{0.3f, 1.0f, 0.5f};  // towards the sun, not necessarily normalised
    glm::vec3 sunColor{1.0f, 0.95f, 0.85f};
    float sunIntensity = 3.0f;
    glm::vec4 ambient{0.4f, 0.45f, 0.6f, 0.15f};  // rgb and a fourth value, passed whole to the scene uniforms
    bool sunOverride = false;                     // set by the sun commands; the engine then leaves sunDirection
    bool sunCastsShadows = true;
    glm::mat4 cameraView{1.0f};
    glm::mat4 cameraProjection{1.0f};
    std::vector<PointLightEntry> pointLights;
    std::vector<SpotLightEntry> spotLights;
    std::vector<AreaLightRecord> areaLights;
    std::vector<DebugLine> debugLines;
    bool previewMeshEnabled = false;  // draw only this mesh slot instead of the scene
    std::uint32_t previewMeshId = 0;
    glm::vec4 previewMeshColor{1.0f, 1.0f, 1.0f, 1.0f};
    /// Layers below 32 draw only when their bit is set; an entity without a layer is layer 0.
    std::uint32_t renderLayerMask = 0xFFFFFFFFu;

    // Settings.
    RendererSettings settings;

    // Scene-uniform inputs kept between frames.
    glm::mat4 lastViewProj{1.0f};
    glm::vec3 lastCameraPosition{0.0f, 0.0f, 0.0f};

    // Font atlas and UI overlay.
    /// Bakes the TrueType file at path (bake size in pixels, square atlas
    /// size) and sets up the atlas and UI pipeline. The previous font is
    /// dropped first, so a failed load leaves no font. Call after Initialize.
    [[nodiscard]] bool LoadFont(const std::string& path, float pixelHeight, int atlasSize);
    /// The same from font bytes in memory (the font compiled into the program).
    [[nodiscard]] bool LoadFontFromMemory(const std::uint8_t* data, std::size_t size, float pixelHeight,
                                          int atlasSize);
    /// The UI font; null until a load succeeded.
    [[nodiscard]] const Font* GetFont() const { return font.get(); }
    /// EndFrame's UI step, inside the rendering scope on the swap-chain image
    /// of the current frame slot's command buffer: draws every submission in
    /// order when the UI pipeline and font exist, then empties uiSubmissions.
    void DrawUISubmissions();
    /// Releases the font, the atlas and the UI pipeline objects (shutdown).
    void DestroyFontAndUI();

    std::unique_ptr<Font> font;
    std::uint32_t fontAtlasSlot = 0xFFFFFFFF;  // bindless slot of the atlas; 0xFFFFFFFF when none
    bool uiBindless = false;                   // the UI pipeline samples through the bindless registry
    std::vector<UIDrawSubmission> uiSubmissions;  // this frame's 2D lists, drawn and cleared by EndFrame
    /// Texture descriptor-set handle -> bindless slot, for image commands.
    std::unordered_map<std::uint64_t, std::int32_t> uiTextureSlots;

private:
    [[nodiscard]] bool InitializeFontAndUI();
    [[nodiscard]] bool UploadFontAtlas();
    [[nodiscard]] bool CreateUIPipeline();
    void DestroyFontAtlas();
    void DrawUIOverlay(const UIDrawSubmission& submission, std::uint32_t& vertexBase);

public:
};

}  // namespace kavo::rhi
