/*
 * Splits the view volume into a grid of view-space boxes and lists, per box, the point lights
 * whose spheres reach it. BuildLightClusters takes the boxes from ComputeClusterBounds, tests each
 * light against each box while recording hits and counts, then turns the counts into offsets and
 * scatters the hits into one flat index array. The scratch lists live in the caller's output, so
 * builds running at the same time need separate outputs.
 */
#include "engine/rhi/light_clusters.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>
#include <glm/matrix.hpp>

namespace kavo::rhi {

ClusterBox ComputeClusterBounds(const ClusterGridParams& params, const glm::mat4& inverseProjection, std::uint32_t x,
                                std::uint32_t y, std::uint32_t z) {
    const float dimX = static_cast<float>(params.dimX);
    const float dimY = static_cast<float>(params.dimY);
    // Tile edges map to NDC -1..1: with dimX 16, x = 4 spans -0.5 to -0.375.
    const float x0 = 2.0f * static_cast<float>(x) / dimX - 1.0f;
    const float x1 = 2.0f * static_cast<float>(x + 1) / dimX - 1.0f;
    const float y0 = 2.0f * static_cast<float>(y) / dimY - 1.0f;
    const float y1 = 2.0f * static_cast<float>(y + 1) / dimY - 1.0f;

    float dNear = params.near;
    float dFar = params.near;
    if (params.dimZ > 0) {
        // Slice edges grow by a constant factor, so near must not be zero. With near 1, far 16 and
        // dimZ 4 they lie at 1, 2, 4, 8 and 16.
        const float ratio = params.far / params.near;
        const float dimZ = static_cast<float>(params.dimZ);
        dNear = params.near * std::pow(ratio, static_cast<float>(z) / dimZ);
        dFar = params.near * std::pow(ratio, static_cast<float>(z + 1) / dimZ);
    }

    const glm::vec2 corners[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    ClusterBox box;
    bool first = true;
    for (const glm::vec2& corner : corners) {
        glm::vec4 p = inverseProjection * glm::vec4(corner.x, corner.y, 0.0f, 1.0f);
        p /= p.w;
        const glm::vec3 onNear(p);
        for (const float depth : {dNear, dFar}) {
            // Scales the ray from the eye through the corner until its z equals depth, which
            // assumes a perspective projection.
            const glm::vec3 point = onNear * (depth / onNear.z);
            // The first point seeds both bounds; starting from the default zero box would stretch
            // every cluster to the eye.
            if (first) {
                box.min = point;
                box.max = point;
                first = false;
            } else {
                box.min = glm::min(box.min, point);
                box.max = glm::max(box.max, point);
            }
        }
    }
    return box;
}

void BuildLightClusters(const ClusterGridParams& params, const ClusterGridInput& input, ClusterGridOutput& out) {
    const std::size_t n = static_cast<std::size_t>(params.dimX) * params.dimY * params.dimZ;
    out.offsets.assign(n, 0);
    out.counts.assign(n, 0);
    out.indices.clear();
    // Offsets and counts are already zeroed at full length, so a grid without lights still reads
    // as empty lists.
    if (n == 0 || input.lights == nullptr || input.lightCount == 0) {
        return;
    }

    const glm::mat4 inverseProjection = glm::inverse(input.projection);
    out.boxes.resize(n);
    for (std::uint32_t z = 0, c = 0; z < params.dimZ; ++z) {
        for (std::uint32_t y = 0; y < params.dimY; ++y) {
            for (std::uint32_t x = 0; x < params.dimX; ++x, ++c) {
                out.boxes[c] = ComputeClusterBounds(params, inverseProjection, x, y, z);
            }
        }
    }

    // Lights are visited in input order, so each list comes out increasing.
    out.hitClusters.clear();
    out.hitLights.clear();
    for (std::size_t i = 0; i < input.lightCount; ++i) {
        const glm::vec4& light = input.lights[i];
        const glm::vec3 position = glm::vec3(input.view * glm::vec4(glm::vec3(light), 1.0f));
        const float radiusSquared = light.w * light.w;
        for (std::size_t c = 0; c < n; ++c) {
            // The box point closest to the light; a centre inside the box gives distance 0 and
            // therefore a hit.
            const glm::vec3 nearest = glm::clamp(position, out.boxes[c].min, out.boxes[c].max);
            const glm::vec3 d = position - nearest;
            if (radiusSquared >= glm::dot(d, d)) {
                out.hitClusters.push_back(static_cast<std::uint32_t>(c));
                out.hitLights.push_back(static_cast<std::uint32_t>(i));
                ++out.counts[c];
            }
        }
    }

    std::uint32_t running = 0;
    for (std::size_t c = 0; c < n; ++c) {
        // Running sum of the counts before this cluster: counts 2, 0, 3 give offsets 0, 2, 2 and a
        // total of 5.
        out.offsets[c] = running;
        running += out.counts[c];
    }
    // Each hit goes to its cluster's next free place; the counts are rebuilt
    // as the cursor, so they end where the first pass left them.
    out.indices.resize(running);
    std::fill(out.counts.begin(), out.counts.end(), 0u);
    for (std::size_t h = 0; h < out.hitClusters.size(); ++h) {
        const std::uint32_t c = out.hitClusters[h];
        out.indices[out.offsets[c] + out.counts[c]++] = out.hitLights[h];
    }
}

}  // namespace kavo::rhi
