#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/console/console_system.h"
#include "engine/core/ecs/entity_id.h"
#include "engine/core/render/debug_line.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/particles/decals/decal_draw_record.h"
#include "engine/rhi/particles/gpu_emitter_params.h"
#include "engine/rhi/private/frame/frame_slots.h"
#include "engine/rhi/private/frame/optional_features.h"
#include "engine/rhi/private/frame/shader_code_overrides.h"
#include "engine/rhi/private/meshes/mesh_store.h"
#include "engine/rhi/private/textures/texture_table.h"
#include "engine/rhi/renderer_lights.h"
#include "engine/rhi/renderer_settings.h"
#include "engine/rhi/rhi_pipeline.h"
#include "engine/rhi/scene_effect_state.h"
#include "engine/rhi/scene_frame_buffers.h"
#include "engine/rhi/texture_desc.h"
#include "engine/rhi/ui_draw_submission.h"

// The Vulkan handle type of a descriptor set, named without the Vulkan
// headers (it is this opaque pointer on every 64-bit target).
struct VkDescriptorSet_T;
struct VkCommandBuffer_T;
struct SDL_Window;
struct VkDescriptorSetAllocateInfo;
struct VkDescriptorSetLayout_T;
struct VkDescriptorPool_T;

// Likewise for images (sun shadows and sky).
struct VkImage_T;
// Rectangles of the pre-rotation mapping (scene drawing and screenshots).
struct VkViewport;
struct VkRect2D;

namespace kavo {
struct Transform;
}

namespace kavo::core {
struct AreaLight;
struct MeshComponent;
struct ReflectionProbe;
class World;
}  // namespace kavo::core

namespace kavo::rhi {

namespace vulkan {
class VulkanBuffer;
class VulkanCommandBuffer;
class VulkanDevice;
class VulkanShaderModule;
class VulkanSwapchain;
class VulkanTexture;
}  // namespace vulkan

class AtmosphereTables;
class BloomPyramid;
class BrdfLut;
class CompositePass;
class DDGIVolume;
class DistanceFields;
class FluidSurface;
class Font;
class GpuCulling;
class GpuParticlePool;
class GpuProfiler;
class GpuSkinning;
class MeshletRenderer;
class MotionVectorPass;
class PathTracer;
class PointCloudPass;
class ReflectionProbes;
class RtDiffuseGI;
class RtReflections;
class RtScene;
class RtVisibility;
class RuntimeVirtualTexture;
class SceneGatherState;
class ScenePipelines;
class ScreenProbes;
class ShadowMaps;
class SkyPass;
class SurfaceCache;
class SwapchainCapture;
class TemporalAA;
class TemporalUpscaler;
class TerrainRenderer;
class UIOverlay;
class VfxSpriteBatch;
class VirtualShadowMap;
struct RendererVulkanObjects;
struct TLASGatherState;
struct VFXAssetSlot;
struct VFXEmitterState;
struct VFXSystemInstance;
struct VFXSystemAsset;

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

    // Console commands.
    //
    // Every r.* command reaches its renderer through the liveness token, never
    // through a captured `this` or a reference to a setting: Shutdown and the
    // destructor clear the token, after which the command replies
    // kNoRendererReply and changes nothing. To add a command, write a body
    // that takes the live renderer and register it:
    //
    //     RegisterRendererCommand("r.example", "Help text.",
    //         [](Renderer& r, const core::ConsoleArgs& args) { ...; return reply; });
    //
    // (or return it from one of the Make...Commands lists). The console runs a
    // copy of the handler, so a body may re-register commands, its own
    // included, while it runs.

    /// Reply of every r.* command once its renderer is shut down or destroyed.
    static constexpr const char* kNoRendererReply = "no renderer";
    /// Body of an r.* command: runs on the live renderer, returns the reply.
    using CommandBody = std::function<std::string(Renderer&, const core::ConsoleArgs&)>;
    /// One r.* command before registration.
    struct Command {
        std::string name;
        std::string help;
        CommandBody body;
    };
    /// Registers (or replaces) one command whose handler holds the liveness
    /// token, not the renderer.
    void RegisterRendererCommand(const std::string& name, const std::string& help, CommandBody body);
    /// Registers each command of the list in order.
    void RegisterRendererCommands(std::vector<Command> commands);
    /// Registers the table's commands (a later call replaces the handlers in
    /// place); the cull, scene and draw commands come with the GPU cull
    /// pipeline (MakeCullCommands).
    void RegisterSettingsCommands();
    /// Whether the liveness token still names this renderer.
    [[nodiscard]] bool CommandsAreLive() const { return commandToken && *commandToken == this; }

    // Device and presentation.
    std::unique_ptr<vulkan::VulkanDevice> device;
    std::unique_ptr<vulkan::VulkanSwapchain> swapchain;
    /// Raw Vulkan handles owned by the renderer (pools, layouts),
    /// released by Shutdown.
    std::unique_ptr<RendererVulkanObjects> vk;
    std::uint32_t displayWidth = 0;  // window size, pixels
    std::uint32_t displayHeight = 0;
    std::uint32_t renderWidth = 0;  // scene size: max(1, display x render scale)
    std::uint32_t renderHeight = 0;
    bool initialized = false;
    std::uint32_t frameIndex = 0;  // frame slot, 0 or 1, flipped by EndFrame
    /// Per slot the command buffer and fence, and whether a frame is open and recording.
    FrameSlots frameSlots;
    /// The current slot's command buffer; null when the slot has none.
    [[nodiscard]] vulkan::VulkanCommandBuffer* FrameCommandBuffer() const {
        return frameSlots.commandBuffers[frameIndex].get();
    }
    std::unique_ptr<GpuProfiler> profiler;  // never null

    // Textures (textures/): the texture table, its ids, the retired textures
    // and the bindless registry live in `textureTable`.
    std::unique_ptr<TextureTable> textureTable;  // never null

    // Public per-frame state, written by the engine between BeginFrame and DrawScene.
    glm::vec3 sunDirection{0.3f, 1.0f, 0.5f};  // towards the sun, not necessarily normalised
    glm::vec3 sunColor{1.0f, 0.95f, 0.85f};
    float sunIntensity = 3.0f;
    glm::vec4 ambient{0.4f, 0.45f, 0.6f, 0.15f};  // rgb and a fourth value, passed whole to the scene uniforms
    float weatherValue = 0.0f;  // the weather's value 8, handed over each frame after the ambient level
    bool sunOverride = false;                     // set by the sun commands; the engine then leaves sunDirection
    bool sunCastsShadows = true;
    glm::mat4 cameraView{1.0f};
    glm::mat4 cameraProjection{1.0f};
    std::vector<PointLightEntry> pointLights;
    std::vector<SpotLightEntry> spotLights;
    std::vector<AreaLightRecord> areaLights;
    std::vector<DebugLine> debugLines;
    /// The decals to draw in the next DrawScene, handed over every frame: the
    /// scene pass draws them once and then forgets the reference.
    const std::vector<DecalDrawRecord>* decalDrawList = nullptr;
    bool previewMeshEnabled = false;  // draw only this mesh slot instead of the scene
    std::uint32_t previewMeshId = 0;
    glm::vec4 previewMeshColor{1.0f, 1.0f, 1.0f, 1.0f};
    /// Layers below 32 draw only when their bit is set; an entity without a layer is layer 0.
    std::uint32_t renderLayerMask = 0xFFFFFFFFu;

    // Settings.
    RendererSettings settings;
    /// Called once by Initialize right after it picked a software (CPU)
    /// device and before anything the settings size is made: where the
    /// owner makes its start-up choices for such a device (shadow-map size,
    /// scene shader). What it returns joins the renderer's own start-up line
    /// about the device, so one line names every choice. Empty: no choices
    /// beyond the renderer's own.
    std::function<std::string(Renderer&)> onSoftwareDevice;

    // Scene-uniform inputs kept between frames.
    glm::mat4 lastViewProj{1.0f};
    glm::vec3 lastCameraPosition{0.0f, 0.0f, 0.0f};

    // Frame: initialisation, frame begin and end, resize, GPU profiler, frame targets and composite.
    /// Creates the device, swap chain and every GPU object in start-up order;
    /// false when a required step fails (what was made stays for the destructor).
    [[nodiscard]] bool Initialize(SDL_Window* window, unsigned width, unsigned height);
    /// Adopts the swap chain's extent as the display size when it differs.
    void SyncDisplaySizeToSwapchain();
    /// Restarts every temporal accumulation that exists: the TAA history
    /// (invalid until the next resolve, the jitter sequence from its start)
    /// and the upscaler's history (a reset is requested), and queues a
    /// surface-cache bake, the ray-traced, DDGI and path-traced histories;
    /// drops the caches earlier frames filled for another view (cached spot
    /// shadow tiles, resident terrain virtual-texture pages and their pending
    /// feedback). Effects with histories of their own add theirs here.
    void ResetTemporalHistory();
    /// Rebuilds every size-dependent target; a zero side is ignored.
    void Resize(std::uint32_t width, std::uint32_t height);
    /// Opens the frame inside a dynamic-rendering scope on cleared attachments;
    /// IsFrameBegun says whether it did.
    void BeginFrame();
    /// Effect passes, composite, UI, submit and present; nothing without a begun frame.
    void EndFrame();
    [[nodiscard]] bool IsFrameBegun() const { return frameSlots.begun; }
    /// Start-up's step for the optional features, and BeginFrame's first,
    /// before the frame records anything: makes every optional feature the
    /// settings want that was never made. Until then what the feature would
    /// feed keeps its stand-in, and the frame skips its passes as it does
    /// for a feature that failed.
    void CreateWantedFeatures();
    /// Makes the feature, after its base, unless an earlier call made it or
    /// failed (a failure is final); waits for the frames in flight first,
    /// as the feature binds its images in sets they may read. True while
    /// the feature exists.
    bool CreateOptionalFeature(OptionalFeature feature);
    /// Where each optional feature stands (absent, made, failed).
    OptionalFeatureStates optionalFeatures;
    /// The D32 camera depth target at the render size; always true (failures are logged).
    bool CreateDepthTarget();
    void DestroyDepthTarget();
    /// The profiler's zone calls, timed only while the frame records.
    std::int32_t BeginGPUZone(const char* name);
    void EndGPUZone(std::int32_t zone);
    void RecordGPUProfileSample(const char* name, std::uint8_t depth, double ms);
    /// The r.profilegpu table.
    [[nodiscard]] std::string FormatGPUProfile() const;
    /// Rounds to a power of two in [256, 4096]; only before Initialize.
    void SetShadowMapResolution(std::uint32_t size);
    [[nodiscard]] std::uint32_t GetShadowMapResolution() const { return settings.shadowMapResolution; }
    /// The lite scene fragment shader (r.scene.lite); before Initialize it picks the first scene pipeline.
    void SetLiteSceneShader(bool lite) { settings.sceneLite = lite; }
    [[nodiscard]] bool IsLiteSceneShader() const { return settings.sceneLite; }
    /// HDR colour target with the environment set layout and the HDR environment set.
    bool CreateHDRTarget();
    void DestroyHDRTarget();
    /// Second colour attachment of the scene pass, left in attachment layout.
    bool CreateNormalGBuffer();
    void DestroyNormalGBuffer();
    /// The fog and aerial perspective laid over the HDR target before the
    /// temporal resolve (CompositePass::RecordFogLayer); sets fogLayered.
    void LayerFog();
    /// The frame's picture onto the acquired swap-chain image (CompositePass::Record).
    void CompositeToSwapchain();
    /// Releases every GPU object Shutdown knows, in shutdown order, without
    /// touching `initialized`; also used by the destructor after a failed Initialize.
    void ReleaseGPUObjects();

    /// Renderer-core switches of the composite's screen-space effects.
    bool ssaoEnabled = true;
    bool depthOfFieldEnabled = false;
    bool motionBlurEnabled = false;
    bool chromaticAberrationEnabled = false;
    bool contactShadowsEnabled = false;
    /// The composite pipeline and its recording (composite/).
    std::unique_ptr<CompositePass> composite;  // never null

    // Temporal anti-aliasing and motion vectors (temporal/): `taa`, `motionVectors`.
    /// Makes the TAA targets, then registers the registrar table's commands; r.taa goes off when they fail.
    [[nodiscard]] bool CreateTAATargets();
    /// Also marks the TAA history invalid (settings.taaHistoryValid).
    void DestroyTAATargets();
    /// A resolve that ran makes the history valid.
    void ResolveTAA();
    void RenderMotionVectorPass();
    /// Whether the TAA resolve runs this frame (r.taa on and its pipeline made).
    [[nodiscard]] bool TaaActive() const;
    std::unique_ptr<TemporalAA> taa;                  // never null
    std::unique_ptr<MotionVectorPass> motionVectors;  // never null

    // Bloom (bloom/): the pyramid and its passes live in `bloom`.
    [[nodiscard]] bool CreateBloomPyramid();
    void DestroyBloomPyramid();
    /// Nothing unless r.bloom is on (BloomPyramid::Record).
    void RenderBloom();
    /// Whether EndFrame runs bloom (r.bloom on and both pipelines made).
    [[nodiscard]] bool BloomActive() const;
    std::unique_ptr<BloomPyramid> bloom;  // never null

    // Temporal upscaler (temporal/): its history pair and pass live in `upscaler`.
    /// Makes the upscale targets and requests a history reset; false without the HDR or motion target.
    [[nodiscard]] bool CreateUpscaleTargets();
    /// Also requests a history reset.
    void DestroyUpscaleTargets();
    /// A pass that ran clears the reset request.
    void RunUpscalePass();
    /// Whether EndFrame runs the upscaler (r.upscale on, its pipeline made, r.renderScale below 0.999).
    [[nodiscard]] bool UpscaleActive() const;
    std::unique_ptr<TemporalUpscaler> upscaler;  // never null

    // Shader hot reload (frame/renderer_shader_reload.cpp): new SPIR-V for
    // the renderer's shader files, and the pipelines rebuilt from it.
    /// The words a pipeline is built from for a shader file ("sky.frag"):
    /// reloaded code when some was applied, else the code compiled into the
    /// program; empty for a name that is no shader of the renderer.
    [[nodiscard]] std::span<const std::uint32_t> FindShaderCode(std::string_view name) const;
    /// Queues new words for one of the renderer's shader files; the next
    /// BeginFrame rebuilds the pipelines that use it. False (nothing queued)
    /// for a name that is no shader of the renderer, words that are not
    /// SPIR-V, or words equal to the code in use.
    bool QueueShaderCode(std::string_view name, std::vector<std::uint32_t> words);
    /// Waits for the frames in flight, then rebuilds every pipeline a queued
    /// shader belongs to. A pipeline that cannot be built from the new code
    /// is rebuilt from its previous code (logged). Called by BeginFrame.
    void ApplyQueuedShaderCode();
    ShaderCodeOverrides shaderOverrides;
    // GPU textures, descriptor infrastructure, scene buffers and scene uniforms (textures/, scene/).
    /// Returned by CreateGPUTexture when nothing was created.
    static constexpr std::uint32_t kInvalidTextureId = TextureTable::kInvalidId;
    /// Makes a sampled texture from the description, uploads it synchronously,
    /// gives it its own descriptor set and (with bindless) a slot, and returns
    /// its id; kInvalidTextureId on failure (nothing registered, id not used).
    [[nodiscard]] std::uint32_t CreateGPUTexture(const TextureDesc& desc);
    /// Retires a texture made by CreateGPUTexture (TextureTable::Release).
    void ReleaseGPUTexture(std::uint32_t textureId);
    /// BeginFrame's step once its slot's fence has signalled; the UI forgets each freed set.
    void FreeRetiredTextures();
    /// Loads a texture by asset path, preferring the cooked siblings the
    /// device can sample (path + ".dds", ".astc.ktx2", ".etc2.ktx2"), else
    /// decoding the source image. 0 (the white texture) when nothing loads.
    [[nodiscard]] std::uint32_t LoadTexture(const std::string& path, bool srgb);
    /// vkAllocateDescriptorSets that falls back to overflow pools when the
    /// main pool (or an overflow pool) is exhausted; may point info at the
    /// overflow pool it used. Returns the VkResult.
    [[nodiscard]] std::int32_t AllocateDescriptorSets(VkDescriptorSetAllocateInfo* info, VkDescriptorSet_T** sets);
    /// Allocates one set of the layout from the main descriptor pool (or an
    /// overflow pool); the pool it came from is returned for its release.
    /// False (logged) on failure.
    [[nodiscard]] bool AllocateEffectSet(VkDescriptorSetLayout_T* layout, VkDescriptorSet_T*& set,
                                         VkDescriptorPool_T*& pool);
    /// The four set layouts, the main pool and the bindless registry.
    [[nodiscard]] bool CreateDescriptorInfrastructure();
    /// Releases what CreateDescriptorInfrastructure and CreateSceneBuffers
    /// made, except the cluster buffers, which go with the renderer.
    void DestroyDescriptorInfrastructure();
    /// Both frame slots' scene buffers and scene sets; false when a buffer
    /// cannot be made.
    [[nodiscard]] bool CreateSceneBuffers();
    /// Environment-set writers: bind one effect image into every environment
    /// set that exists (the probe-upsample sky writer: into the sky set).
    void WriteSkyViewLUTDescriptor();
    void WriteAerialLUTDescriptor();
    void WriteVSMAtlasDescriptor();
    void WriteMeshSDFDescriptors();
    void WriteGlobalSDFDescriptor();
    void WriteScreenProbeDescriptor();
    void WriteProbeUpsampleDescriptor();
    void WriteSurfaceCacheDescriptor();
    void WriteProbeUpsampleSkyDescriptor();
    void WriteSceneNormalDescriptor();
    /// Packs and uploads the current frame slot's SceneUBO, light records and
    /// light clusters; the UBO's drawing matrix carries taaJitter.
    void UpdateSceneUniforms(const glm::mat4& viewProj, const glm::vec3& cameraPos);
    /// Appends one area light for this frame.
    void SubmitAreaLight(const core::AreaLight& light, const glm::vec3& position, const glm::vec3& axisX,
                         const glm::vec3& axisY, const glm::vec3& axisZ);

    std::array<SceneFrameBuffers, kFramesInFlight> sceneBuffers;
    /// Written by the lighting effects, read by UpdateSceneUniforms.
    SceneEffectState sceneEffects;
    /// The clock of the sun's spin step in nanoseconds; empty means the
    /// monotonic clock (tests put their own here).
    std::function<std::int64_t()> sunSpinClock;
    std::int64_t sunSpinLastTimeNs = 0;  // monotonic clock at the last spin step (valid per settings.sunSpinTimeValid)
    // Sun cascades and spot and point shadow atlases (shadows/): `shadows`.
    /// Always true; tells the reflection probes whether the cascades hold their clear.
    [[nodiscard]] bool CreateShadowMaps();
    /// Also releases the shadow set layout; safe twice.
    void DestroyShadowMaps();
    void ClearDepthAtlasOnce(VkImage_T* image, std::uint32_t layerCount, bool& cleared);
    /// The cascade pass hands the cascades to sceneEffects; nothing while the sun casts no shadows.
    void RenderShadowPass(core::World& world);
    void RenderSpotShadowPass(core::World& world);
    void RenderPointShadowPass(core::World& world);
    std::unique_ptr<ShadowMaps> shadows;  // never null
    // Virtual shadow map (shadows/): `vsm`, the sun's alternative to the cascades while r.vsm is on.
    /// Also writes environment binding 4.
    [[nodiscard]] bool CreateVSMAtlas();
    /// Also forgets the atlas as environment binding 4's image.
    void DestroyVSMAtlas();
    /// To the r.vsm.sparse caps; a rebind writes environment binding 4 again.
    void RebindVSMResidency();
    /// The four level matrices for the camera and sun into sceneEffects, while r.vsm is on and the atlas exists.
    void UpdateVSMLevelMatrices(const glm::vec3& cameraPosition);
    /// While r.vsm is on: the residency rebind, then the frame's casters into the four levels.
    void RenderVSMPass(core::World& world);
    std::unique_ptr<VirtualShadowMap> vsm;  // never null
    // Atmosphere look-up tables (sky/): `atmosphere`.
    /// The tables, the sky set (sky view at bindings 0, 3..7), both environment writes; logs "Atmosphere LUTs ready".
    bool CreateAtmosphereLUT();
    void DispatchSkyView();
    void DispatchAerial();
    /// Also forgets the sky set (it goes back with the pool).
    void DestroyAtmosphereLUT();
    std::unique_ptr<AtmosphereTables> atmosphere;  // never null

    // Font atlas and UI overlay (text_ui/): `ui`.
    /// Bakes the UI font (pixel height, square atlas side); a failed load leaves none. After Initialize.
    [[nodiscard]] bool LoadFont(const std::string& path, float pixelHeight, int atlasSize);
    /// The same from font bytes in memory (the font compiled into the program).
    [[nodiscard]] bool LoadFontFromMemory(const std::uint8_t* data, std::size_t size, float pixelHeight,
                                          int atlasSize);
    [[nodiscard]] const Font* GetFont() const;
    /// Queues a 2D list for this frame; EndFrame draws and drops it.
    void SubmitUI(const UIDrawSubmission& submission);
    /// EndFrame's UI step, each list in a "UI" GPU zone; a full-screen debug view keeps the canvas lists out.
    void DrawUISubmissions();
    std::unique_ptr<UIOverlay> ui;  // never null

    // Meshes, scene pipelines and start-up content: the mesh slots and megabuffers (meshes/: `meshes`),
    // the scene and wireframe pipelines (scene/: `scenePipelines`), the slots' acceleration structures.
    static constexpr std::uint32_t kMeshSlotCount = MeshStore::kMeshSlotCount;
    static constexpr std::uint32_t kBuiltinMeshCount = MeshStore::kBuiltinMeshCount;  // ids 0..8
    static constexpr std::uint32_t kMegabufferVertexCapacity = MeshStore::kMegabufferVertexCapacity;
    static constexpr std::uint32_t kMegabufferIndexCapacity = MeshStore::kMegabufferIndexCapacity;
    /// Fills slot meshId (< 569): own buffers, CPU copies and bounds, a
    /// megabuffer range (else the per-slot path), meshlets and, with ray
    /// tracing, a bottom-level acceleration structure. Synchronous. False only
    /// when the slot's own vertex or index buffer cannot be made.
    [[nodiscard]] bool UploadMesh(std::uint32_t meshId, const MeshData& mesh);
    void GetMeshBounds(std::uint32_t meshId, glm::vec3& min, glm::vec3& max) const;
    /// Releases every slot's acceleration structure.
    void DestroyMeshBLAS();
    /// Releases every slot's meshlet buffers.
    void DestroyMeshletBuffers();
    /// Builds the scene pipelines for r.scene.lite; false without the scene pipeline.
    [[nodiscard]] bool CreateScenePipeline();
    /// Fills the sky-set bindings no effect owns yet with neutral images:
    /// reflection probes (black cube array), BRDF table and RT AO (white).
    void WriteSkySetPlaceholders();
    void DestroySkySetPlaceholders();
    /// Fills the hooks the effect creators call back through: set allocation
    /// from the main pool, the sky-view and aerial environment writers, and
    /// the mesh slots the shadow casters draw.
    void ConnectEffectInputs();
    /// Names the current HDR environment set and the effect images, then runs
    /// every environment-set writer in order (start-up and Resize).
    void WriteEnvironmentBindings();

    std::unique_ptr<MeshStore> meshes;               // never null
    std::unique_ptr<ScenePipelines> scenePipelines;  // never null
    // Scene drawing, static draw batch and debug lines (scene/), and screenshots (frame/: `capture`).
    /// Records everything the frame draws from the world between BeginFrame
    /// and EndFrame; nothing when the frame did not begin. viewProj is the
    /// unjittered camera matrix; highlight may be the null entity.
    void DrawScene(core::World& world, const glm::mat4& viewProj, const glm::vec3& cameraPos, EntityID highlight);
    /// Draws one mesh slot now with the scene pipeline; nothing for an id past
    /// 568 or a slot without its own buffers. Inside a frame's rendering scope.
    void DrawMesh(std::uint32_t meshId, const glm::mat4& model, const glm::vec4& colour);
    /// The handed-over decal list, if any: mesh slot 0 per record with its
    /// model matrix and colour; then the reference is dropped.
    void DrawDecals();
    /// The mesh slot to draw for an entity: baseMeshId without a MeshLOD,
    /// else its level for the distance from the last scene-uniform camera.
    [[nodiscard]] std::uint32_t SelectMeshLOD(core::World& world, EntityID entity, std::uint32_t baseMeshId,
                                              const Transform& transform);
    /// The wireframe of one entity's mesh (visible, slot with own buffers) in
    /// green with the wireframe pipeline; no layer or level-of-detail test.
    void DrawEntityWireframe(const Transform& transform, const core::MeshComponent& mesh);
    /// Draws the segments as thin boxes with the wireframe pipeline (at most
    /// 2048, shorter than 0.001 skipped). Inside a frame's rendering scope.
    void DrawDebugLines(const DebugLine* lines, std::uint32_t count);
    /// The two detailed "[cull]" lines for per-slot counts of the batch.
    void LogCullStats(const std::array<std::uint32_t, 569>& counts, bool allInMegabuffer);
    /// The lightmap texture's bindless slot while r.lightmap.enabled is on and
    /// that texture exists; -1 otherwise.
    [[nodiscard]] std::int32_t GetLightmapSlot() const;
    /// Screenshots (SwapchainCapture); the PNG write is false without a device or swap chain.
    void RequestSwapchainCapture();
    [[nodiscard]] bool CaptureSwapchainToPNG(const std::string& path);
    /// A viewport or scissor given in the upright window space, mapped into a
    /// pre-rotated swap-chain image; unchanged for the identity transform.
    [[nodiscard]] VkViewport PreRotateViewport(const VkViewport& viewport) const;
    [[nodiscard]] VkRect2D PreRotateScissor(const VkRect2D& scissor) const;

    glm::mat4 currentViewProj{1.0f};        // unjittered, stored by DrawScene
    bool fogLayered = false;                // LayerFog fogged this frame's HDR target
    // The camera the aerial-perspective table was last made for (DispatchAerial).
    glm::mat4 aerialLutViewProj{1.0f};
    glm::vec3 aerialLutCameraPosition{0.0f};
    glm::vec2 taaJitter{0.0f};              // this frame's jitter, NDC units; (0, 0) without TAA
    core::World* sceneWorld = nullptr;      // the world of the last DrawScene, for later passes
    bool spotLightTestSpawned = false;      // r.spotlight.test spawned its scene
    std::int32_t lightmapTextureId = -1;    // texture id of the baked lightmap, -1 = none
    std::unique_ptr<SwapchainCapture> capture;  // never null
    std::unique_ptr<SceneGatherState> sceneGather;  // never null
    // GPU culling (culling/): the static batch's cull objects live in `culling`.
    /// Once, after CreateSceneBuffers; success: r.cull on, "GPU cull pipeline online", MakeCullCommands.
    [[nodiscard]] bool SetupCullPipeline();
    /// Also switches r.cull off (the CPU culls).
    void DestroyCullPipeline();
    std::unique_ptr<GpuCulling> culling;  // never null
    // Sky pipeline (sky/): `sky`, the scene pass's full-screen sky over the atmosphere's sky-draw set.
    std::unique_ptr<SkyPass> sky;  // never null
    // DigitalHuman point clouds (pointcloud/): the pipeline, the clouds and
    // the frame's draw list live in `pointCloud`.
    /// The scene pass's DigitalHuman step; r.dh.demo asks for the synthetic face (spawned once).
    void DrawDigitalHumanDemo(core::World& world, const glm::mat4& viewProj);
    std::unique_ptr<PointCloudPass> pointCloud;  // never null
    // Fluid-surface compute state (fluid/): the set layouts and pipelines
    // live in `fluid` (loaded at start-up, reset at shutdown).
    std::unique_ptr<FluidSurface> fluid;  // never null
    // Runtime meshes (meshes/) and GPU skinning (skinning/): `skinning`.
    /// Returned by AllocateRuntimeMesh and RegisterSkinnedMesh on failure.
    static constexpr std::uint32_t kNoMeshSlot = MeshStore::kNoMeshSlot;
    /// The next runtime slot (9..568, MeshStore) with its skinned flag; kNoMeshSlot
    /// when the range is used up (warning) or the upload fails (error).
    [[nodiscard]] std::uint32_t AllocateRuntimeMesh(const MeshData& mesh, bool skinned);
    /// A skinned runtime mesh (GpuSkinning::Register); kNoMeshSlot without the vertex megabuffer or on failure.
    [[nodiscard]] std::uint32_t RegisterSkinnedMesh(const MeshData& mesh);
    /// At start-up.
    [[nodiscard]] bool CreateSkinningPipeline();
    /// BeginFrame's skinning step, on the async-compute queue when r.async.skinning asks.
    void DispatchSkinning();
    /// A number no other renderer object of this process carries, so caches
    /// keyed by renderer can tell a new renderer from an old one.
    [[nodiscard]] std::uint64_t GetInstanceSerial() const { return m_instanceSerial; }
    std::unique_ptr<GpuSkinning> skinning;  // never null
    // VFX drawing (particles/): the sprites, meshes, lines and lights of VFX
    // instances. The particle pipeline, its vertex buffer and the frame's
    // sprite draws live in `vfxSprites`.
    bool CreateParticlePipeline();
    /// Draws one VFX instance into the open scene rendering: per emitter by
    /// kind, beams, meshes and ribbons through DrawDebugLines and DrawMesh,
    /// then all its sprites in one draw. Nothing while no frame is open.
    /// viewProjection is the one DrawScene was given; right and up are the
    /// camera's world-space axes; position is the instance's; simulation may
    /// be null (ribbons then draw velocity streaks).
    void DrawVFXSystem(const VFXAssetSlot& asset, const std::vector<VFXEmitterState>& states,
                       const glm::mat4& viewProjection, const glm::vec3& cameraRight, const glm::vec3& cameraUp,
                       const glm::vec3& position, const VFXSystemInstance* simulation);

    std::unique_ptr<VfxSpriteBatch> vfxSprites;  // never null
    // GPU particles (particles/): the pool drawn at the start of EndFrame lives in `gpuParticles`.
    bool CreateGPUParticles();
    void DestroyGPUParticles();
    /// After Resize remade the depth target.
    void WriteGPUParticleDepthBinding();
    /// EndFrame's "Particles" pass (GpuParticlePool::Record).
    void RenderGPUParticles();
    /// The asset's emitters at position stand in for the settings emitter until the next r.particles.gpu.
    void ApplyVFXSystemToGPUParticles(const VFXSystemAsset& asset, const glm::vec3& position);

    std::unique_ptr<GpuParticlePool> gpuParticles;  // never null
    // Mesh shaders, meshlets and the visibility buffer (meshlets/): `meshlets`.
    /// Once at start-up, before the built-in meshes: the cube demo, the meshlet
    /// pipelines, the sets of slots that already have meshlets, and the seven
    /// mesh-shader commands. False, with nothing registered, without mesh
    /// shaders or the cube demo; the meshlet pipelines may still be absent on true.
    bool SetupMeshShaderPipeline();
    bool WriteMeshletDescriptorSet(std::uint32_t meshId);
    /// Binding 10 of every composite set that exists: the visibility id image.
    void WriteVisibilityDescriptors();
    std::unique_ptr<MeshletRenderer> meshlets;  // never null


    // Reflection probes and the BRDF integration table (probes/, brdf/): `reflectionProbes`, `brdfLut`.
    /// Makes the table and submits its dispatch without waiting for it.
    void StartBRDFLUT();
    /// Makes the table (or finishes the one started) and binds it at sky-set
    /// binding 2 once computed.
    bool CreateBRDFLUT();
    void DestroyBRDFLUT();
    /// Makes the probes and binds them at sky-set binding 1.
    bool CreateReflectionProbes();
    /// Captures the active probes with the frame's camera state set aside
    /// (blocking); their mips are prefiltered when first read.
    void CaptureReflectionProbes();
    void PrefilterReflectionProbes();
    /// Prefilters the probes captured since the last prefilter (blocking),
    /// before anything reads their mips: every frame, scene-uniform update
    /// and frame submission with r.reflection.probe on calls it.
    void PrefilterCapturedReflectionProbes();
    /// Syncs the probe table with the last drawn World's probes; a change sets settings.reflectionProbeRefresh.
    void SyncReflectionProbes();
    void DestroyReflectionProbes();
    [[nodiscard]] bool CaptureProbeFaceToPNG(std::uint32_t probe, std::uint32_t face, const std::string& path);
    std::unique_ptr<BrdfLut> brdfLut;                    // never null
    std::unique_ptr<ReflectionProbes> reflectionProbes;  // never null

    // Ray-tracing scene (raytracing/): `rtScene`, the TLAS rebuilt from the world every frame, the
    // per-slot BLAS and the closest-hit geometry set.
    bool CreateTLAS();
    /// Outside a recording frame only the gather runs.
    void BuildTLAS(core::World& world);
    /// BuildTLAS's per-entity step (RtScene::GatherInstance).
    void GatherTLASInstance(TLASGatherState& state, EntityID entity, Transform& transform,
                            core::MeshComponent& mesh);
    bool WriteRTChitSet();
    std::unique_ptr<RtScene> rtScene;  // never null
    // Ray-traced ambient occlusion and sun shadows (raytracing/): `rtVisibility`.
    std::unique_ptr<RtVisibility> rtVisibility;  // never null
    // Ray-traced reflections and refraction (raytracing/): `rtReflections`.
    std::unique_ptr<RtReflections> rtReflections;  // never null
    // Ray-traced diffuse GI and its a-trous denoiser (raytracing/): `rtGI`.
    std::unique_ptr<RtDiffuseGI> rtGI;  // never null
    // DDGI probe volume (ddgi/): `ddgi`, sampled into the GI image in place of
    // the per-pixel diffuse GI trace while r.ddgi is on.
    bool CreateDDGI();
    /// EndFrame's "RT-GI" step while r.ddgi is on; nothing without a TLAS with instances.
    void UpdateDDGI();
    /// Whether the scene takes its specular light from the glossy image: DDGI
    /// ready, r.ddgi and r.ddgi.glossy on, the glossy (RT reflection) image
    /// present, and RT reflections not both ready and on.
    [[nodiscard]] bool IsDDGIGlossyActive() const;
    void DestroyDDGI();
    std::unique_ptr<DDGIVolume> ddgi;  // never null
    // Path tracer (pathtracer/): progressive path tracing of the whole frame
    // into an accumulation image that replaces the HDR target before the
    // composite. Its objects, lights and denoiser live in `pathTracer`.
    std::unique_ptr<PathTracer> pathTracer;  // never null
    // Distance fields (sdf/): `distanceFields`, a baked volume per mesh slot and the global volume
    // composed every frame.
    /// Also writes environment binding 5.
    [[nodiscard]] bool CreateAuroraMeshSDFs();
    /// Also writes environment binding 6.
    [[nodiscard]] bool CreateAuroraGlobalSDF();
    /// While r.aurora.global is on; the volume is read for r.aurora.probes or the SDF view.
    void DispatchAuroraGlobalSDF(core::World& world);
    void DestroyAuroraSDFs();
    std::unique_ptr<DistanceFields> distanceFields;  // never null
    // Surface cache (surface_cache/): `surfaceCache`, baked when settings.surfaceCacheRefresh is set.
    /// Also queues a bake and writes environment binding 9.
    [[nodiscard]] bool CreateAuroraSurfaceCache();
    [[nodiscard]] bool CreateSurfaceCacheBakePipeline();
    /// While a bake is queued, which it then clears.
    void BakeSurfaceCache();
    void DestroySurfaceCache();
    std::unique_ptr<SurfaceCache> surfaceCache;  // never null
    // Screen probes (screen_probes/): the probe and upsample passes, which follow
    // the render size, live in `screenProbes`.
    /// Also writes environment binding 7.
    [[nodiscard]] bool CreateAuroraScreenProbes();
    /// Environment binding 7 falls back to its placeholder at the next environment write.
    void DestroyAuroraScreenProbes();
    /// Also writes environment binding 8 and sky binding 3.
    [[nodiscard]] bool CreateAuroraProbeUpsample();
    /// Sky binding 3 falls back to the sky view.
    void DestroyAuroraProbeUpsample();
    /// Records the probe pass while r.aurora.probes is on, then counts it.
    void DispatchAuroraScreenProbes();
    /// Records the upsample while r.aurora.upsample is on.
    void DispatchAuroraProbeUpsample();
    std::unique_ptr<ScreenProbes> screenProbes;  // never null

    // Terrain and runtime virtual texturing (terrain/, virtual_texture/): `terrain`, `rvt`.
    /// At the render size.
    [[nodiscard]] bool CreateRVTFeedback();
    void DestroyRVTFeedback();
    void ProcessRVTFeedback(const std::uint32_t* words, int count, std::uint64_t stamp);
    std::unique_ptr<RuntimeVirtualTexture> rvt;  // never null
    std::unique_ptr<TerrainRenderer> terrain;    // never null

private:
    /// Shared with every registered command handler; holds this renderer
    /// until Shutdown or the destructor clears it.
    std::shared_ptr<Renderer*> commandToken;
    std::uint64_t m_instanceSerial = 0;

public:
};

}  // namespace kavo::rhi
