/*
 * Covers the two ends of a renderer's life, plus a lookup from texture id to bindless slot.
 * Construction allocates the objects that own each subsystem but creates no device; that waits for
 * Initialize, which calls into these owners without checking them for null. Destruction first cuts
 * off the console commands, then picks a release path by how far Initialize got. The command token
 * is shared with code that can outlive the renderer, which is why it is cleared before anything
 * else.
 */
#include <atomic>

#include "engine/core/log.h"
#include "engine/rhi/private/bloom/bloom_pyramid.h"
#include "engine/rhi/private/brdf/brdf_lut.h"
#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/culling/gpu_culling.h"
#include "engine/rhi/private/ddgi/ddgi_volume.h"
#include "engine/rhi/private/fluid/fluid_surface.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/frame/swapchain_capture.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/particles/gpu_particle_pool.h"
#include "engine/rhi/private/particles/vfx_sprite_batch.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/pointcloud/point_cloud_pass.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/raytracing/rt_diffuse_gi.h"
#include "engine/rhi/private/raytracing/rt_reflections.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_gather_state.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/screen_probes/screen_probes.h"
#include "engine/rhi/private/sdf/distance_fields.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/shadows/virtual_shadow_map.h"
#include "engine/rhi/private/skinning/gpu_skinning.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/sky/sky_pass.h"
#include "engine/rhi/private/surface_cache/surface_cache.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/terrain/terrain_renderer.h"
#include "engine/rhi/private/text_ui/ui_overlay.h"
#include "engine/rhi/private/textures/texture_table.h"
#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

namespace {

// Source of the serial each renderer takes at construction: the first gets 1, the second 2, and so
// on. The increment is atomic, so renderers built on different threads still get distinct values;
// relaxed order is enough because no other data is published through the counter.
std::atomic<std::uint64_t> g_nextRendererSerial{1};

}  // namespace

// Members are initialised in the order the class declares them, not in the order listed here, so
// moving a line in this list changes nothing while moving a declaration does. This matters for
// rvt, which is handed a field of settings, and for destruction, which runs the declarations
// backwards. The token holds a pointer to this renderer behind a shared pointer, so clearing that
// one pointer later is seen by everyone who holds the token.
Renderer::Renderer()
    : vk(std::make_unique<RendererVulkanObjects>()),
      profiler(std::make_unique<GpuProfiler>()),
      textureTable(std::make_unique<TextureTable>()),
      composite(std::make_unique<CompositePass>()),
      taa(std::make_unique<TemporalAA>()),
      motionVectors(std::make_unique<MotionVectorPass>()),
      bloom(std::make_unique<BloomPyramid>()),
      upscaler(std::make_unique<TemporalUpscaler>()),
      shadows(std::make_unique<ShadowMaps>()),
      vsm(std::make_unique<VirtualShadowMap>()),
      atmosphere(std::make_unique<AtmosphereTables>()),
      ui(std::make_unique<UIOverlay>()),
      meshes(std::make_unique<MeshStore>()),
      scenePipelines(std::make_unique<ScenePipelines>()),
      capture(std::make_unique<SwapchainCapture>()),
      sceneGather(std::make_unique<SceneGatherState>()),
      culling(std::make_unique<GpuCulling>()),
      sky(std::make_unique<SkyPass>()),
      pointCloud(std::make_unique<PointCloudPass>()),
      fluid(std::make_unique<FluidSurface>()),
      skinning(std::make_unique<GpuSkinning>()),
      vfxSprites(std::make_unique<VfxSpriteBatch>()),
      gpuParticles(std::make_unique<GpuParticlePool>()),
      meshlets(std::make_unique<MeshletRenderer>()),
      brdfLut(std::make_unique<BrdfLut>()),
      reflectionProbes(std::make_unique<ReflectionProbes>()),
      rtScene(std::make_unique<RtScene>()),
      rtVisibility(std::make_unique<RtVisibility>()),
      rtReflections(std::make_unique<RtReflections>()),
      rtGI(std::make_unique<RtDiffuseGI>()),
      ddgi(std::make_unique<DDGIVolume>()),
      pathTracer(std::make_unique<PathTracer>()),
      distanceFields(std::make_unique<DistanceFields>()),
      surfaceCache(std::make_unique<SurfaceCache>()),
      screenProbes(std::make_unique<ScreenProbes>()),
      rvt(std::make_unique<RuntimeVirtualTexture>(settings.rvtPageTableDirty)),
      terrain(std::make_unique<TerrainRenderer>()),
      commandToken(std::make_shared<Renderer*>(this)),
      m_instanceSerial(g_nextRendererSerial.fetch_add(1, std::memory_order_relaxed)) {}

// The null is written through the token, not to it: resetting the shared pointer would only drop
// this renderer's own reference and leave other holders with a dangling address.
Renderer::~Renderer() {
    // Commands stay registered after the renderer is gone; from here on they
    // reply "no renderer" instead of reaching freed memory.
    *commandToken = nullptr;
    // Initialize sets this flag only after its last step that can return false. If, say, a
    // per-frame fence cannot be made, the flag is still false but the device exists, so the second
    // branch runs. If the device itself could not be made, or Initialize was never called, neither
    // branch runs.
    if (initialized) {
        Shutdown();
    } else if (device) {
        // A failed Initialize leaves what it made; release the raw handles
        // here, since no wrapper owns them.
        ReleaseGPUObjects();
    }
    // The members go in reverse declaration order from here: everything made
    // from the device first, the device last.
}

// The texture id is a plain index into the table's entries. With three entries, ids 0 to 2 return
// the slot stored in the entry and id 3 returns -1, as does any id on an empty table.
std::int32_t Renderer::GetTextureBindlessSlot(std::uint32_t textureId) const {
    const std::vector<TextureEntry>& textures = textureTable->Entries();
    // The id is unsigned, so this one upper bound is the whole range check.
    if (textureId >= textures.size()) {
        return -1;
    }
    return textures[textureId].bindlessSlot;
}

}  // namespace kavo::rhi
