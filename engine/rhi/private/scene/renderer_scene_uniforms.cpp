// Scene uniforms and light buffers: UpdateSceneUniforms and SubmitAreaLight.

#include <algorithm>
#include <chrono>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/core/components/render_components.h"
#include "engine/rhi/light_clusters.h"
#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_gather_state.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "engine/rhi/scene_uniforms.h"
#include "engine/rhi/shadow_slots.h"

namespace kavo::rhi {
namespace {

namespace L = SceneBufferLayout;

// Readings come from the steady clock, which does not jump when the system time is set. Only the
// difference between two readings means anything here.
std::int64_t MonotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Packs the light records and fills the light counts and spot-shadow fields.
void PackLights(Renderer& r, SceneFrameBuffers& buffers, SceneUBO& ubo) {
    // Shared by both light kinds in turn: the point records must be built before the spot
    // assignment reuses it.
    std::vector<std::int32_t> slots;

    // Lights beyond the limit are left out from the end of the list, while the slot assignment
    // still sees the whole list.
    const std::size_t points = std::min<std::size_t>(r.pointLights.size(), L::kMaxPointLights);
    AssignPointShadowSlots(r.pointLights, slots);
    if (points > 0 && buffers.pointLights) {
        std::vector<PointLightData> records(points);
        for (std::size_t i = 0; i < points; ++i) {
            records[i] = MakePointLightData(r.pointLights[i], slots[i]);
        }
        buffers.pointLights->UpdateData(records.data(), points * sizeof(PointLightData), 0);
    }
    ubo.pointLightCount = static_cast<std::int32_t>(points);

    const std::size_t spots = std::min<std::size_t>(r.spotLights.size(), L::kMaxSpotLights);
    AssignSpotShadowSlots(r.spotLights, slots);
    if (spots > 0 && buffers.spotLights) {
        std::vector<SpotLightData> records(spots);
        for (std::size_t i = 0; i < spots; ++i) {
            records[i] = MakeSpotLightData(r.spotLights[i], slots[i]);
        }
        buffers.spotLights->UpdateData(records.data(), spots * sizeof(SpotLightData), 0);
    }
    ubo.spotLightCount = static_cast<std::int32_t>(spots);
    // Starting at -1 makes the count 0 when no spot light has a slot. The count reaches up to the
    // highest slot in use rather than counting lights: slots 0, -1 and 2 give 3, and matrix 1
    // keeps its initial value.
    std::int32_t highestSlot = -1;
    for (std::size_t i = 0; i < spots; ++i) {
        const std::int32_t s = slots[i];
        if (s >= 0 && s < kMaxSpotShadowSlots) {
            ubo.spotShadowMatrices[s] = ComputeSpotShadowMatrix(r.spotLights[i]);
            highestSlot = std::max(highestSlot, s);
        }
    }
    ubo.spotShadowCount = highestSlot + 1;

    const std::size_t areas = std::min<std::size_t>(r.areaLights.size(), L::kMaxAreaLights);
    if (areas > 0 && buffers.areaLights) {
        buffers.areaLights->UpdateData(r.areaLights.data(), areas * sizeof(AreaLightRecord), 0);
    }
    ubo.areaLightCount = static_cast<std::int32_t>(areas);
}

// Assigns the point lights to the cluster grid and uploads the three
// cluster buffers.
void PackClusters(Renderer& r, SceneFrameBuffers& buffers, SceneUBO& ubo) {
    // Cut exactly as in PackLights, so an index stored in a cluster names the same record in the
    // point-light buffer.
    const std::size_t points = std::min<std::size_t>(r.pointLights.size(), L::kMaxPointLights);
    // Borrowed from the gather state, so its capacity carries over and a steady light count causes
    // no allocation.
    std::vector<glm::vec4>& spheres = r.sceneGather->ClusterSpheres();
    spheres.resize(points);
    for (std::size_t i = 0; i < points; ++i) {
        spheres[i] = glm::vec4(r.pointLights[i].position, r.pointLights[i].radius);
    }
    ClusterGridInput input;
    input.view = r.cameraView;
    input.projection = r.cameraProjection;
    input.lights = spheres.data();
    input.lightCount = points;
    ClusterGridOutput& clusters = r.sceneGather->LightClusters();
    BuildLightClusters(kSceneClusterGrid, input, clusters);

    if (buffers.clusterRanges) {
        std::vector<std::uint32_t>& ranges = r.sceneGather->ClusterRanges();
        // Two words per cluster, offset first and count second: cluster 5 fills words 10 and 11.
        ranges.resize(2 * static_cast<std::size_t>(L::kClusterCount));
        for (std::size_t c = 0; c < L::kClusterCount; ++c) {
            ranges[2 * c] = clusters.offsets[c];
            ranges[2 * c + 1] = clusters.counts[c];
        }
        buffers.clusterRanges->UpdateData(ranges.data(), ranges.size() * sizeof(std::uint32_t), 0);
    }
    // Capped so that the upload cannot run past kMaxLightIndices entries; an empty list uploads
    // nothing.
    const std::size_t indexCount = std::min<std::size_t>(clusters.indices.size(), L::kMaxLightIndices);
    if (indexCount > 0 && buffers.lightIndices) {
        buffers.lightIndices->UpdateData(clusters.indices.data(), indexCount * sizeof(std::uint32_t), 0);
    }
    if (buffers.clusterOccupancy) {
        const auto words = BuildClusterOccupancy(clusters);
        // sizeof gives the full byte count only because the words are held inside the returned
        // object. A std::vector here would need size() times the element size.
        buffers.clusterOccupancy->UpdateData(words.data(), sizeof(words), 0);
    }
    // Taken from the same grid constant the clusters were built with, so the shader's lookup and
    // the build cannot drift apart.
    ubo.clusterParams =
        glm::vec4(static_cast<float>(kSceneClusterGrid.dimX), static_cast<float>(kSceneClusterGrid.dimY),
                  static_cast<float>(kSceneClusterGrid.dimZ), 1.0f);
    ubo.clusterDepth = glm::vec4(kSceneClusterGrid.near, kSceneClusterGrid.far, 0.0f, 0.0f);
    ubo.clusterStochastic = glm::vec4(kClusterLightBudget, 0.0f, 0.0f, 0.0f);
}

}  // namespace

// Fills the frame's uniform block in a local copy, uploads the light and cluster buffers on the
// way, and writes the block last. It must run before GatherStaticBatch in a frame, because that
// takes its culling frustum and LOD camera from lastViewProj and lastCameraPosition. The stored
// matrix is the one without jitter; only the uploaded copy is jittered.
void Renderer::UpdateSceneUniforms(const glm::mat4& viewProj, const glm::vec3& cameraPos) {
    SyncReflectionProbes();
    lastViewProj = viewProj;
    lastCameraPosition = cameraPos;

    // The first frame after spinning is switched on only notes the time, since there is no valid
    // earlier reading to measure from. Later frames turn the sun by the elapsed time: 16,000,000
    // ns becomes 0.016 s. The subtraction is done on integers, so a large clock value costs no
    // precision.
    if (settings.sunSpin != 0.0f) {
        const std::int64_t now = sunSpinClock ? sunSpinClock() : MonotonicNanoseconds();
        if (settings.sunSpinTimeValid) {
            const double seconds = static_cast<double>(now - sunSpinLastTimeNs) / 1e9;
            sunDirection = SpinSunDirection(sunDirection, seconds, settings.sunSpin);
        }
        sunSpinLastTimeNs = now;
        settings.sunSpinTimeValid = true;
    } else {
        // Forgets the last reading, so the time spent with spinning off is not applied as one big
        // jump when it comes back on.
        settings.sunSpinTimeValid = false;
    }

    SceneUBO ubo{};
    ubo.viewProjection = JitterViewProjection(viewProj, taaJitter);
    ubo.cameraPos = cameraPos;
    // The direction must not have zero length, as normalizing it would give NaN. The stored
    // sunDirection is left as it is.
    ubo.sunDirection = glm::normalize(sunDirection);
    ubo.sunColor = sunColor;
    ubo.sunIntensity = sunIntensity;
    ubo.ambientColor = ambient;

    // Each frame in flight has its own set of buffers, so this frame's writes stay out of the set
    // belonging to another one.
    SceneFrameBuffers& buffers = sceneBuffers[frameIndex % kFramesInFlight];
    PackLights(*this, buffers, ubo);
    PackClusters(*this, buffers, ubo);

    ubo.meshAmbient = settings.ambientMesh;
    // A sun that casts no shadows leaves the cascade maps as they were (the
    // pass records nothing), so the shader must not read them: stale or
    // never-drawn maps would shade the frame wrongly.
    ubo.shadowCascadeCount = sceneEffects.shadowPipelineReady && sunCastsShadows ? 4 : 0;
    for (std::size_t i = 0; i < 4; ++i) {
        ubo.shadowMatrices[i] = sceneEffects.cascadeMatrices[i];
    }
    ubo.cascadeSplits = sceneEffects.cascadeSplits;

    // Reads the normalized copy, so it has to follow the assignment above; y then lies between -1
    // and 1.
    const SkyLighting sky = ComputeSkyLighting(ubo.sunDirection.y, settings.iblDiffuse, settings.iblSpecular);
    ubo.shCoefficients[0] = sky.sh0;
    ubo.shCoefficients[1] = sky.sh1;
    ubo.iblSpecular = sky.iblSpecular;

    // The probe table is kept current by the reflection probes' world sync
    // above; the shader reads their mips only while they are on, and then
    // they must be filtered from the last capture before the draw runs.
    if (settings.reflectionProbe) {
        PrefilterCapturedReflectionProbes();
    }
    // Held to 1..4 even with the probes off: a setting of 0 gives 1 and 9 gives 4. The first
    // component of the mode, not the count, says whether they are on.
    const std::uint32_t probeCount = std::clamp(settings.reflectionProbeCount, 1u, 4u);
    ubo.reflectionProbeMode =
        glm::vec4(settings.reflectionProbe ? 1.0f : 0.0f, kReflectionProbeMaxMip, static_cast<float>(probeCount), 0.0f);
    for (std::size_t i = 0; i < 4; ++i) {
        ubo.reflectionProbePositions[i] =
            glm::vec4(settings.reflectionProbePositions[i], settings.reflectionProbeRadii[i]);
    }

    ubo.vsmConfig = glm::vec4(settings.vsm ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
    ubo.vsmLevelExtents = glm::vec4(sceneEffects.vsmLevelExtents[0], sceneEffects.vsmLevelExtents[1],
                                    sceneEffects.vsmLevelExtents[2], sceneEffects.vsmLevelExtents[3]);
    for (std::size_t i = 0; i < 4; ++i) {
        ubo.vsmLevelMatrices[i] = sceneEffects.vsmLevelMatrices[i];
    }
    ubo.auroraIndirect = glm::vec4(settings.auroraIndirect ? 1.0f : 0.0f, settings.auroraIndirectIntensity, 0.0f, 0.0f);
    ubo.rtReflections = ComputeRtReflectionsSwitch(sceneEffects.rtReflectionsReady, settings.rtReflections,
                                                   sceneEffects.rtRefractionReady, settings.rtRefraction,
                                                   IsDDGIGlossyActive());
    ubo.rtShadows = glm::vec4(sceneEffects.rtShadowsReady && settings.rtShadows ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
    // Either technique switches the single flag on, but each counts only when it is both ready and
    // enabled: a ready DDGI with its setting off adds nothing.
    const bool gi = (sceneEffects.rtGiReady && settings.rtGi) || (sceneEffects.ddgiReady && settings.ddgi);
    ubo.rtGI = glm::vec4(gi ? 1.0f : 0.0f, 1.0f, 0.0f, 0.0f);

    if (buffers.sceneUniforms) {
        buffers.sceneUniforms->UpdateData(&ubo, sizeof(ubo), 0);
    }
}

// Packs the light into its record at once and appends it without a limit; PackLights later uploads
// at most the first kMaxAreaLights records.
void Renderer::SubmitAreaLight(const core::AreaLight& light, const glm::vec3& position, const glm::vec3& axisX,
                               const glm::vec3& axisY, const glm::vec3& axisZ) {
    areaLights.push_back(MakeAreaLightRecord(light, position, axisX, axisY, axisZ));
}

}  // namespace kavo::rhi
