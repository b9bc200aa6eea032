#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/rhi/light_clusters.h"
#include "engine/rhi/private/scene/static_draw_batch.h"

namespace kavo::rhi {

/// What the scene draw gathers every frame and keeps for the next, so that a
/// steady scene gathers without allocating: the static batch's inputs and
/// per-slot lists, and the light-cluster build's output and upload staging.
/// Holds no GPU objects; lives as long as the renderer.
class SceneGatherState {
public:
    /// The static batch's inputs (refreshed from the settings every frame,
    /// its hooks set once) and the per-slot lists it collects into.
    [[nodiscard]] StaticDrawInputs& StaticInputs() { return m_staticInputs; }
    [[nodiscard]] StaticDrawCollector& StaticCollector() { return m_staticCollector; }
    /// The point lights' bounding spheres the cluster grid is built from.
    [[nodiscard]] std::vector<glm::vec4>& ClusterSpheres() { return m_clusterSpheres; }
    /// The light-cluster grid of the last build.
    [[nodiscard]] ClusterGridOutput& LightClusters() { return m_lightClusters; }
    /// The (first, count) pair per cluster, staged for the upload.
    [[nodiscard]] std::vector<std::uint32_t>& ClusterRanges() { return m_clusterRanges; }
    /// Frames with records since the last r.cullstats report of the static batch.
    [[nodiscard]] std::uint32_t& CullStatsFrames() { return m_cullStatsFrames; }

private:
    StaticDrawInputs m_staticInputs;
    StaticDrawCollector m_staticCollector;
    ClusterGridOutput m_lightClusters;
    std::vector<glm::vec4> m_clusterSpheres;
    std::vector<std::uint32_t> m_clusterRanges;
    std::uint32_t m_cullStatsFrames = 0;
};

}  // namespace kavo::rhi
