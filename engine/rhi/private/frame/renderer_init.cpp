// Renderer start-up: every GPU object in a fixed order. The device, swap
// chain and per-frame resources are required; every other step logs and
// leaves its feature inert.

#include <cmath>
#include <optional>

#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_path.h"
#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/fluid/fluid_surface.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/meshlets/renderer_meshlet_inputs.h"
#include "engine/rhi/private/pointcloud/point_cloud_pass.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/raytracing/renderer_rt_inputs.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/settings/software_device_defaults.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/sky/sky_pass.h"
#include "engine/rhi/private/temporal/renderer_temporal_inputs.h"
#include "engine/rhi/private/terrain/terrain_renderer.h"
#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"
#include "engine/rhi/private/virtual_texture/rvt_commands.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_format.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

}  // namespace

bool Renderer::Initialize(SDL_Window* window, unsigned width, unsigned height) {
    // Commands registered from here on reach this renderer again after an
    // earlier Shutdown; the handlers of that earlier life stay dead.
    if (!CommandsAreLive()) {
        commandToken = std::make_shared<Renderer*>(this);
    }
    optionalFeatures.Reset();
    displayWidth = renderWidth = width;
    displayHeight = renderHeight = height;

    vulkan::VulkanDeviceDesc deviceDesc;
    deviceDesc.validation = settings.deviceValidation;
    deviceDesc.synchronizationValidation = settings.deviceSynchronizationValidation;
    deviceDesc.meshShaders = settings.deviceMeshShaders;
    deviceDesc.rayTracing = settings.deviceRayTracing;
    device = vulkan::VulkanDevice::Create(deviceDesc);
    if (!device) {
        Log(LogLevel::Error, kLogCategory, "Failed to create Vulkan device");
        return false;
    }
    if (device->GetCaps().softwareDevice) {
        std::string line = SwitchOffCostlyEffectsForSoftwareDevice(settings);
        const std::string ownerChoices = onSoftwareDevice ? onSoftwareDevice(*this) : std::string();
        if (!ownerChoices.empty()) {
            line = line.empty() ? "Software Vulkan device: " + ownerChoices : line + "; " + ownerChoices;
        }
        if (!line.empty()) {
            Log(LogLevel::Info, kLogCategory, "{}", line);
        }
    }
    swapchain = device->CreateSwapchain(window, width, height);
    if (!swapchain) {
        Log(LogLevel::Error, kLogCategory, "Failed to create swap chain");
        return false;
    }
    SyncDisplaySizeToSwapchain();

    ConnectEffectInputs();
    (void)CreateDescriptorInfrastructure();
    // The BRDF table is computed (the device's share of the start-up that
    // depends on nothing else) while the pipelines below are made; the
    // first step that waits for the queue after them waits for it too, and
    // CreateBRDFLUT binds it in its place.
    StartBRDFLUT();
    if (!CreateScenePipeline()) {
        return false;
    }
    (void)pointCloud->Create(MakeFramePassSetup(*this));
    (void)CreateAtmosphereLUT();
    (void)CreateBRDFLUT();
    (void)CreateReflectionProbes();
    (void)sky->Create(MakeFramePassSetup(*this), atmosphere->SkyDrawSetLayout(), atmosphere->SkyDrawSet());
    // The scene shader samples the four cascades only while their pipeline exists.
    sceneEffects.shadowPipelineReady = shadows->CreatePipelines(MakeFramePassSetup(*this));

    const TextureTable::CreateTexture createTexture = [this](const TextureDesc& desc) {
        return CreateGPUTexture(desc);
    };
    if (!textureTable->CreateWhite(createTexture)) {
        return false;
    }
    textureTable->CreateBuiltins(createTexture);
    WriteSkySetPlaceholders();

    if (!CreateSceneBuffers()) {
        Log(LogLevel::Error, kLogCategory, "Failed to create scene buffers");
        return false;
    }
    // Without it the static batch is culled on the CPU.
    (void)SetupCullPipeline();
    (void)CreateSkinningPipeline();
    // Before the built-in meshes, so their uploads write their meshlet sets.
    (void)SetupMeshShaderPipeline();

    if (!CreateShadowMaps()) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create shadow maps — rendering without shadows");
    }
    if (!CreateVSMAtlas()) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create VSM atlas — r.vsm will be inert");
    }
    if (!CreateAuroraMeshSDFs()) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create Aurora SDFs — r.aurora will be inert");
    }
    if (!CreateAuroraGlobalSDF()) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create Aurora global SDF — R7.2 path will be inert");
    }

    if (!CreateAuroraScreenProbes()) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create Aurora screen probes — R7.4c viz will be inert");
    }
    // The upsample reads the camera depth, so it comes after the depth target.
    (void)CreateDepthTarget();
    if (!CreateAuroraProbeUpsample()) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create Aurora probe upsample — R7.4c-2 viz will be inert");
    }
    if (!CreateAuroraSurfaceCache()) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create Aurora surface cache — R7.3 viz will be inert");
    }
    if (!CreateSurfaceCacheBakePipeline()) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create surface cache bake pipeline — atlas stays black");
    }

    if (CreateHDRTarget()) {
        (void)composite->Create(MakeFramePassSetup(*this), swapchain->GetFormat(), vk->environmentSetLayout);
        // Registers the registrar table's commands when it succeeds (and
        // again on every resize).
        (void)CreateTAATargets();
        (void)CreateBloomPyramid();
        (void)motionVectors->Create(MakeFramePassSetup(*this), DepthFrameTarget(*this), MotionVectorInputs(*this));
        (void)CreateNormalGBuffer();
        (void)CreateUpscaleTargets();
        if (meshlets->CreateVisibilityBuffer(*device, {renderWidth, renderHeight})) {
            WriteVisibilityDescriptors();
        }
        if (vk->descriptorPool != VK_NULL_HANDLE) {
            (void)meshlets->CreateResolveInputs(*device, MeshletSlotsOf(*this), MeshletSceneSetsOf(*this),
                                                MeshletMainSetAllocatorOf(*this));
        }
        WriteEnvironmentBindings();
        WriteVisibilityDescriptors();
    }
    // Before every ray-traced effect, which reads its buffers.
    (void)CreateTLAS();
    // The ray-traced effects, the probe volume and the path tracer: their
    // images stand in from here on, cleared to what the composite and the
    // scene read from an effect that traces nothing, so those bindings stay
    // valid. Those the settings want now are made now, in their start-up
    // place (before the probe capture below, which shades with them); the
    // others by the first frame that wants them.
    (void)rtVisibility->CreateAOStandIn(RtEffectSetupOf(*this), RtSceneViewsOf(*this), RtSharedSetsOf(*this));
    (void)rtReflections->CreateStandIn(RtEffectSetupOf(*this), RtSceneViewsOf(*this), RtSharedSetsOf(*this),
                                       RewriteDDGIOnImage(*this));
    (void)rtVisibility->CreateShadowStandIn(RtEffectSetupOf(*this), RtSceneViewsOf(*this), RtSharedSetsOf(*this));
    (void)rtGI->CreateStandIn(RtEffectSetupOf(*this), RtSceneViewsOf(*this), RtSharedSetsOf(*this),
                              RtGICompositeSwitchesOf(*this), RewriteDDGIOnImage(*this));
    CreateWantedFeatures();

    (void)meshes->CreateMegabuffers(*device);
    if (!meshes->UploadBuiltins(
            [this](std::uint32_t meshId, const MeshData& mesh) { return UploadMesh(meshId, mesh); })) {
        return false;
    }
    if (rtScene->ChitSet() != VK_NULL_HANDLE) {
        (void)WriteRTChitSet();
    }
    if (reflectionProbes->CubeArray().image != VK_NULL_HANDLE) {
        CaptureReflectionProbes();
    }

    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        frameSlots.commandBuffers[slot] = device->CreateCommandBuffer();
        frameSlots.fences[slot] = device->CreateFence(true);
        if (!frameSlots.commandBuffers[slot] || !frameSlots.fences[slot]) {
            Log(LogLevel::Error, kLogCategory, "Failed to create per-frame resources");
            return false;
        }
    }

    profiler->Create(*device);

    RegisterRendererCommand("r.profilegpu",
                            "Print per-pass GPU timings (last/avg/min/max ms over the last 60 frames).",
                            [](Renderer& r, const core::ConsoleArgs&) { return r.FormatGPUProfile(); });
    RegisterRendererCommand(
        "r.profilegpu.auto", "Log the r.profilegpu table after N frames (default 60). For headless A/B runs.",
        [](Renderer& r, const core::ConsoleArgs& args) -> std::string {
            const std::optional<std::int32_t> frames = ParseProfileAutoFrames(args.empty() ? nullptr : args[0].c_str());
            if (!frames) {
                return "usage: r.profilegpu.auto [frames]";
            }
            r.settings.profileGpuAutoFrames = *frames;
            return "r.profilegpu.auto: reporting in " + std::to_string(r.settings.profileGpuAutoFrames) + " frames";
        });

    initialized = true;
    // The page cache and its commands right after the profiler's, then the
    // terrain pipeline, which writes feedback when the feedback target exists.
    // Pages are rendered from the terrain's splat map, the white texture
    // while there is no landscape.
    rvt->Initialize(MakeFramePassSetup(*this), {renderWidth, renderHeight}, vk->textureSetLayout, [this] {
        const std::int32_t splat = terrain->SplatTexture();
        const VkDescriptorSet set = splat >= 0 ? textureTable->SetOf(static_cast<std::uint32_t>(splat)) : VK_NULL_HANDLE;
        return set != VK_NULL_HANDLE ? set : textureTable->SetOf(textureTable->WhiteId());
    });
    RegisterRendererCommands(MakeRVTCommands());
    (void)terrain->CreatePipeline(MakeFramePassSetup(*this), vk->textureSetLayout, vk->sceneSetLayout, *rvt);
    // Without it the renderer runs on without sprites.
    (void)CreateParticlePipeline();
    fluid->Initialize(device.get(), pal::GetExecutableDir() + "/" + FluidSurface::kShaderFolder);
    // Last of the effects: the GPU particle pool; without it r.particles.gpu
    // says it is unavailable and the frame skips the pass.
    (void)CreateGPUParticles();
    Log(LogLevel::Info, kLogCategory, "Renderer initialized successfully (indexed PBR vertex format)");
    return true;
}

void Renderer::SyncDisplaySizeToSwapchain() {
    if (!swapchain) {
        return;
    }
    const VkExtent2D extent = swapchain->GetExtent();
    if (extent.width == 0 || extent.height == 0) {
        return;
    }
    if (extent.width == displayWidth && extent.height == displayHeight) {
        return;
    }
    Log(LogLevel::Info, kLogCategory, "Display size follows the swapchain: {}x{} -> {}x{}", displayWidth, displayHeight,
        extent.width, extent.height);
    displayWidth = extent.width;
    displayHeight = extent.height;
    const FrameExtent render = ComputeRenderExtent(displayWidth, displayHeight, settings.renderScale);
    renderWidth = render.width;
    renderHeight = render.height;
}

void Renderer::ConnectEffectInputs() {
    vk->allocateSets = [this](const VkDescriptorSetAllocateInfo& info, VkDescriptorSet* sets) {
        VkDescriptorSetAllocateInfo copy = info;
        copy.descriptorPool = vk->descriptorPool;
        return static_cast<VkResult>(AllocateDescriptorSets(&copy, sets));
    };
    // The atmosphere names its tables here before it asks for the writes.
    vk->writeSkyViewLUTDescriptor = [this] {
        vk->environmentImages.skyViewLut = atmosphere->SkyViewLut().view;
        WriteSkyViewLUTDescriptor();
    };
    vk->writeAerialLUTDescriptor = [this] {
        vk->environmentImages.aerialLut = atmosphere->AerialLut().view;
        WriteAerialLUTDescriptor();
    };
    shadows->CasterMeshes().meshBuffers = [this](std::uint32_t slot) {
        ShadowCasterMesh mesh;
        const auto& meshSlots = meshes->Slots();
        if (slot < kMeshSlotCount && meshSlots[slot].vertexBuffer && meshSlots[slot].indexBuffer) {
            mesh.vertexBuffer = meshSlots[slot].vertexBuffer->GetHandle();
            mesh.indexBuffer = meshSlots[slot].indexBuffer->GetHandle();
            mesh.indexCount = meshSlots[slot].indexCount;
        }
        return mesh;
    };
}

void Renderer::WriteEnvironmentBindings() {
    // The composite reads the HDR target's environment set; it is remade with
    // the target, so it is named again after every creation.
    vk->environmentSets[static_cast<std::size_t>(EnvironmentSet::Composite)] = vk->hdrEnvironmentSet;
    // Every binding holds an image of its type before the writers run; those
    // whose owner has nothing yet keep the placeholder.
    (void)CreateEnvironmentPlaceholders(*device, vk->environmentPlaceholders);
    for (const VkDescriptorSet set : vk->environmentSets) {
        WriteEnvironmentPlaceholders(device->GetDevice(), vk->environmentPlaceholders, set);
    }
    vk->environmentImages.compositeSampler = vk->hdrSampler;
    vk->environmentImages.skyViewLut = atmosphere->SkyViewLut().view;
    vk->environmentImages.aerialLut = atmosphere->AerialLut().view;
    WriteSkyViewLUTDescriptor();
    WriteAerialLUTDescriptor();
    WriteVSMAtlasDescriptor();
    WriteMeshSDFDescriptors();
    WriteGlobalSDFDescriptor();
    WriteScreenProbeDescriptor();
    WriteProbeUpsampleDescriptor();
    WriteProbeUpsampleSkyDescriptor();
    WriteSurfaceCacheDescriptor();
    WriteSceneNormalDescriptor();
}

}  // namespace kavo::rhi
