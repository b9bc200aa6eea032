/*
 * Appends a mesh's triangles, transformed by a matrix, to a fixed-capacity list of light emitters.
 * Each entry stores the area summed so far across all calls on that list, so the order of
 * appending matters.
 */
#include "engine/rhi/private/raytracing/emissive_triangle_list.h"

#include <glm/geometric.hpp>

namespace kavo::rhi {

void AppendEmissiveTriangles(EmissiveTriangleList& list, const glm::mat4& local, const glm::vec3& emission,
                             std::span<const glm::vec3> positions, std::span<const std::uint32_t> indices,
                             std::span<const glm::vec2> uvs) {
    // Meshes that emit practically nothing take no space in the list.
    if (emission.r + emission.g + emission.b <= 0.0001f || indices.size() < 3) {
        return;
    }
    const auto uvAt = [&uvs](std::uint32_t i) { return i < uvs.size() ? uvs[i] : glm::vec2(0.0f); };
    // An incomplete last triple is ignored: 8 indices give 2 triangles.
    for (std::size_t k = 0; 3 * k + 2 < indices.size(); ++k) {
        if (list.count >= EmissiveTriangleList::kCapacity) {
            return;
        }
        const std::uint32_t i0 = indices[3 * k];
        const std::uint32_t i1 = indices[3 * k + 1];
        const std::uint32_t i2 = indices[3 * k + 2];
        // Skipped before any area is added, so the running total matches the stored entries.
        if (i0 >= positions.size() || i1 >= positions.size() || i2 >= positions.size()) {
            continue;
        }
        const glm::vec3 p0 = glm::vec3(local * glm::vec4(positions[i0], 1.0f));
        const glm::vec3 p1 = glm::vec3(local * glm::vec4(positions[i1], 1.0f));
        const glm::vec3 p2 = glm::vec3(local * glm::vec4(positions[i2], 1.0f));
        list.totalArea += 0.5f * glm::length(glm::cross(p1 - p0, p2 - p0));
        const glm::vec2 uv0 = uvAt(i0);
        const glm::vec2 uv1 = uvAt(i1);
        const glm::vec2 uv2 = uvAt(i2);
        PTEmissiveTri& tri = list.triangles[list.count++];
        tri.v0 = glm::vec4(p0, emission.r);
        tri.v1 = glm::vec4(p1, emission.g);
        tri.v2 = glm::vec4(p2, emission.b);
        // Areas 2, 3 and 5 store 2, 5 and 10.
        tri.cdf = glm::vec4(list.totalArea, uv2.x, uv2.y, 0.0f);
        tri.uv01 = glm::vec4(uv0.x, uv0.y, uv1.x, uv1.y);
    }
}

}  // namespace kavo::rhi
