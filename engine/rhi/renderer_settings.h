#pragma once

#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// The renderer's tunable values with their start-up defaults. The passes read
/// them when a frame is recorded; the r.* console commands print and change
/// them (the command owning each value is named beside it). Nothing stores
/// them in a file. The pre-rotation switch (r.prerotate) lives with the swap
/// chain, not here.
struct RendererSettings {
    // Frame size, presentation and scene drawing.
    float renderScale = 1.0f;                // r.renderScale, fraction of the display size, [0.25, 1]
    bool upscale = true;                     // r.upscale, temporal upscaler below scale 0.999
    bool upscaleHistoryReset = true;         // set by r.renderScale and r.upscale changes
    bool compositeEasu = true;               // r.composite.easu, edge-adaptive upscale in the composite
    bool wireframe = false;                  // r.wireframe
    bool sky = true;                         // r.sky
    bool sceneLite = false;                  // r.scene.lite, rebuilds the scene pipeline on change
    bool sceneDraws = true;                  // r.scene.draws
    std::int32_t sceneSkipSlot = -1;         // r.scene.skipslot, -1 = none
    bool multiDrawIndirect = true;           // r.mdi
    bool gpuCull = false;                    // r.cull, set once the cull pipeline exists
    bool cullStats = false;                  // r.cullstats
    std::uint32_t shadowCascades = 4;        // r.shadow.cascades, 1..4
    bool vrsEnable = false;                  // r.vrs.enable
    std::uint32_t vrsRate = 10;              // r.vrs.rate: 0 = 1x1, 5 = 2x2, 10 = 4x4
    bool debugGround = false;                // r.debug.ground
    bool groundPlane = true;                 // r.ground.plane
    bool debugFrustum = false;               // r.debug.frustum
    glm::mat4 frozenFrustum{1.0f};           // view-projection captured by r.debug.frustum
    bool meshShaderDemo = false;             // r.meshshader_demo
    bool meshletDemo = false;                // r.meshlet_demo
    bool meshletColorize = false;            // r.meshlet.colorize
    bool meshletStatic = false;              // r.meshlet.static
    bool spotlightTest = false;              // r.spotlight.test
    bool terrainTestEnabled = false;         // r.terrain.test
    bool terrainTestBuilt = false;           // cleared when r.terrain.test switches on
    bool digitalHumanDemo = false;           // r.dh.demo
    bool asyncSkinning = false;              // r.async.skinning
    std::int32_t profileGpuAutoFrames = -1;  // r.profilegpu.auto, -1 = never

    // Post-processing and lighting look.
    bool taa = true;                                // r.taa
    bool taaHistoryValid = false;                   // cleared by r.taa
    float taaSharpen = 0.3f;                        // r.taa.sharp, 0 = off
    bool bloom = true;                              // r.bloom
    float bloomIntensity = 0.6f;                    // r.bloom.intensity
    float bloomThreshold = 1.0f;                    // r.bloom.threshold, HDR brightness
    float bloomRadius = 4.0f;                       // r.bloom.radius
    bool fxaa = true;                               // r.fxaa
    float lensFlare = 0.45f;                        // r.lensflare, 0 = off
    float exposure = 0.0f;                          // r.exposure, log2 stops
    std::uint32_t tonemap = 0;                      // r.tonemap: 0 aces, 1 reinhard, 2 agx, 3 pbrneutral, 4 linear
    float vignette = 0.4f;                          // r.vignette
    float dither = 1.0f / 255.0f;                   // r.dither
    float gradeSaturation = 1.0f;                   // r.grade.saturation
    float gradeContrast = 1.0f;                     // r.grade.contrast
    bool ssr = true;                                // r.ssr
    float ssrDistance = 50.0f;                      // r.ssr.distance
    bool fog = true;                                // r.fog
    float fogDensity = 0.008f;                      // r.fog.density
    float fogHeight = 0.15f;                        // r.fog.height, height-falloff exponent
    float fogGodrays = 0.0f;                        // r.fog.godrays
    bool aerial = true;                             // r.aerial
    float aerialMaxDistance = 32000.0f;             // r.aerial.maxdist, metres
    float aerialDensity = 1.0f;                     // r.aerial.density
    float iblSpecular = 1.0f;                       // r.ibl.specular
    float iblDiffuse = 1.0f;                        // r.ibl.diffuse
    glm::vec4 ambientMesh{0.0f, 0.0f, 0.0f, 0.0f};  // r.ambient.mesh: rgb, intensity
    float materialMetallic = -1.0f;                 // r.material.metallic, -1 = per entity
    float materialRoughness = -1.0f;                // r.material.roughness
    bool materialEmissiveOverride = false;          // r.material.emissive
    glm::vec3 materialEmissive{0.0f, 0.0f, 0.0f};
    float materialTransmission = -1.0f;  // r.material.transmission
    float materialIor = -1.0f;           // r.material.ior
    float pom = 0.0f;                    // r.pom, parallax depth scale, 0 = off
    bool pomShadow = false;              // r.pom.shadow
    float clouds = 0.0f;                 // r.clouds, coverage, 0 = clear
    float sunSpin = 0.0f;                // r.sun.spin, degrees per second
    bool sunSpinTimeValid = false;       // cleared by r.sun.spin and r.sun.reset

    // Ray tracing, DDGI and the path tracer.
    bool rtAo = true;                          // r.rt.ao
    bool rtAoViz = false;                      // r.rt.ao.viz
    float rtAoRadius = 0.5f;                   // r.rt.ao.radius, metres
    bool rtReflections = true;                 // r.rt.reflections
    float rtReflectionsMaxDistance = 100.0f;   // r.rt.reflections.maxdist
    bool rtRefraction = false;                 // r.rt.refraction
    float rtRefractionIor = 1.5f;              // r.rt.refraction.ior
    bool rtShadows = true;                     // r.rt.shadows
    float rtShadowsMaxDistance = 1000.0f;      // r.rt.shadows.maxdist
    bool rtGi = true;                          // r.rt.gi
    float rtGiMaxDistance = 100.0f;            // r.rt.gi.maxdist
    bool rtGiDenoise = true;                   // r.rt.gi.denoise
    bool ddgi = false;                         // r.ddgi
    float ddgiBlend = 0.3f;                    // r.ddgi.blend
    glm::vec3 ddgiOrigin{-9.0f, 0.5f, -9.0f};  // r.ddgi.origin, corner probe
    // r.ddgi.spacing, metres; y is the float one step below 4/3.
    glm::vec3 ddgiSpacing{18.0f / 7.0f, 1.3333332f, 18.0f / 7.0f};
    bool ddgiRelocate = true;                  // r.ddgi.relocate
    bool ddgiGlossy = false;                   // r.ddgi.glossy
    bool pathTracer = false;                   // r.pt and r.primary.mode (one flag)
    std::uint32_t ptBounces = 8;               // r.pt.bounces
    bool ptDenoise = false;                    // r.pt.denoise
    std::uint32_t ptDenoiseVariance = 0;       // r.pt.denoise.variance, 0..2
    float ptDenoiseFirefly = 0.0f;             // r.pt.denoise.firefly
    float ptAdaptive = 0.0f;                   // r.pt.adaptive, sensitivity
    std::uint32_t ptAdaptiveMax = 1;           // r.pt.adaptive.max, samples per pixel per frame
    float ptSunSize = 0.0f;                    // r.pt.sunsize, half-angle in degrees
    bool ptEnvImportance = false;              // r.pt.envis
    float ptClearcoat = -1.0f;                 // r.pt.clearcoat, -1 = per entity
    float ptThinFilm = -1.0f;                  // r.pt.thinfilm
    float ptAniso = -1.0f;                     // r.pt.aniso
    float ptSss = -1.0f;                       // r.pt.sss
    float ptHair = -1.0f;                      // r.pt.hair
    float ptCloth = -1.0f;                     // r.pt.cloth
    float ptDispersion = -1.0f;                // r.pt.dispersion
    float ptEye = -1.0f;                       // r.pt.eye
    float ptSssG = 0.0f;                       // r.pt.sss.g, phase asymmetry
    std::uint32_t ptAlbedoTex = 0;             // r.pt.albedotex, 1 = built-in checker
    std::uint32_t ptEmissiveTex = 0;           // r.pt.emissivetex
    std::uint32_t ptNormalTex = 0;             // r.pt.normaltex, 1 = built-in wavy normal map
    std::uint32_t ptOrmTex = 0;                // r.pt.ormtex, 1 = built-in ORM texture
    float ptDofAperture = 0.0f;                // r.pt.dof.aperture
    float ptDofFocus = 5.0f;                   // r.pt.dof.focus
    std::uint32_t ptDofBlades = 0;             // r.pt.dof.blades
    glm::vec3 ptMotionBlur{0.0f, 0.0f, 0.0f};  // r.pt.mblur, camera velocity
    float ptFog = 0.0f;                        // r.pt.fog
    float ptFogG = 0.0f;                       // r.pt.fog.g
    float ptFogHeight = 0.0f;                  // r.pt.fog.height
    float ptFogAlbedo = 0.0f;                  // r.pt.fog.albedo
    glm::vec3 ptFogColor{1.0f, 1.0f, 1.0f};    // r.pt.fog.color
    bool ptThinGlass = false;                  // r.pt.thinglass
    bool ptMeshLight = false;                  // r.pt.meshlight
    bool ptMeshLightMis = false;               // r.pt.meshlight.mis
    std::uint32_t ptMeshLightPattern = 0;      // r.pt.meshlight.pattern
    bool ptAreaLightVisible = false;           // r.pt.arealight.visible
    bool ptAreaLightMis = false;               // r.pt.arealight.mis
    std::uint32_t ptAccumulatedFrames = 0;     // reset by every path-tracer command except the denoiser ones

    // Screen-probe GI, virtual shadow maps and reflection probes.
    bool auroraGlobal = true;                // r.aurora.global
    bool auroraProbes = true;                // r.aurora.probes
    bool auroraProbeTemporal = true;         // r.aurora.probe.temporal
    float auroraProbeAlpha = 0.1f;           // r.aurora.probe.alpha
    bool auroraUpsample = true;              // r.aurora.upsample
    float auroraUpsampleSigma = 1.0f;        // r.aurora.upsample.sigma, metres
    bool auroraIndirect = false;             // r.aurora.indirect
    float auroraIndirectIntensity = 1.0f;    // r.aurora.indirect.intensity
    bool auroraSurfaceCache = true;          // r.aurora.surfacecache.enabled
    bool surfaceCacheRefresh = true;         // r.surfacecache.refresh; true so the first frames bake it
    std::uint32_t auroraSdfViz = 0;          // r.aurora.sdf.viz, 0..10
    bool vsm = false;                        // r.vsm
    bool vsmDebug = false;                   // r.vsm.debug
    bool vsmStats = false;                   // r.vsm.stats
    std::uint32_t vsmMaxTiles = 4;           // r.vsm.sparse.maxtiles, 1..4
    float vsmMaxDistance = 1000.0f;          // r.vsm.sparse.maxdist, metres
    std::uint32_t vsmMaxPages = 256;         // r.vsm.sparse.maxpages
    bool reflectionProbe = false;            // r.reflection.probe
    std::uint32_t reflectionProbeCount = 1;  // r.reflection.probe.count, 1..4
    std::array<glm::vec3, 4> reflectionProbePositions{
        {{0.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f}}};  // r.reflection.probe.pos
    std::array<float, 4> reflectionProbeRadii{{500.0f, 500.0f, 500.0f, 500.0f}};            // r.reflection.probe.radius
    bool reflectionProbeGizmo = false;                                                      // r.reflection.probe.gizmo
    bool reflectionProbeRefresh = false;  // r.reflection.probe.refresh

    // GPU particles.
    std::uint32_t particlesGpu = 0;    // r.particles.gpu, 0..4096
    float particlesCurl = 0.0f;        // r.particles.curl
    std::uint32_t particlesShape = 0;  // r.particles.shape: 0 point, 1 sphere, 2 box
    glm::vec3 particlesShapeSize{0.5f, 0.5f, 0.5f};
    glm::vec3 particlesAttractor{0.0f, 2.0f, -1.0f};  // r.particles.attractor
    float particlesAttractorStrength = 0.0f;          // 0 = off
    glm::vec3 particlesConeAxis{0.0f, 1.0f, 0.0f};    // r.particles.cone
    float particlesConeHalfAngle = 1.2f;              // radians
    float particlesMinSpeed = 3.3f;
    float particlesMaxSpeed = 6.4f;
    float particlesStretch = 0.0f;  // r.particles.stretch
    float particlesSoft = 0.0f;     // r.particles.soft, fade distance
    // The rest of the settings emitter; no command sets them.
    glm::vec3 particlesOrigin{0.0f, 1.0f, -1.0f};
    float particlesGravity = -6.0f;
    float particlesDrag = 0.1f;
    bool particlesColorMode = false;  // off: the ember ramp
    glm::vec4 particlesColorStart{1.0f, 1.0f, 1.0f, 1.0f};
    glm::vec4 particlesColorEnd{1.0f, 1.0f, 1.0f, 1.0f};
    bool particlesSizeMode = false;  // off: the base size shrinking
    float particlesSizeStart = 0.1f;
    float particlesSizeEnd = 0.0f;
    float particlesLifetime = 0.0f;  // 0: seeding picks 3.6..4.4 s

    // Runtime virtual texturing and lightmaps.
    bool rvtSamplingEnabled = false;        // r.rvt.enabled
    bool lightmapEnabled = false;           // r.lightmap.enabled
    std::uint32_t rvtVisualizeCadence = 0;  // r.rvt.visualize, frames between statistics lines, 0 = off
    bool rvtPageTableDirty = true;          // set by r.rvt.invalidate

    // No console command.
    bool vfxDrawing = true;                    // the main loop draws VFX instances after the scene
    std::uint32_t shadowMapResolution = 2048;  // per sun cascade; honoured only before Initialize
    /// Load the Khronos validation layer and log its messages (the engine's
    /// --vulkan-validation flag); honoured only before Initialize.
    bool deviceValidation = false;
    /// With validation, also the layer's synchronization checks; honoured
    /// only before Initialize (tests of the temporal passes).
    bool deviceSynchronizationValidation = false;
    /// Use mesh and task shading where the device offers it; off, the device
    /// is opened without them (the mesh-shader paths then stay away).
    /// Honoured only before Initialize.
    bool deviceMeshShaders = true;
    /// Use acceleration structures and ray-tracing pipelines where the device
    /// offers them; off, the device is opened without them (the ray-traced
    /// effects then keep only their neutral images). Honoured only before
    /// Initialize.
    bool deviceRayTracing = true;
};

}  // namespace kavo::rhi
