#version 450
// Compact: each cell's emitted vertices, in edge order, moved from its three
// slots into the dense list at its scanned offset.
#include "fluid_surface_common.glsl"

layout(local_size_x = 64) in;

void main() {
    uint cell = gl_GlobalInvocationID.x;
    if (cell >= grid.sampleDims.w) {
        return;
    }
    uint out_index = pc.denseBase + cellCounts.values[cell];
    for (uint e = 0u; e < 3u; ++e) {
        vec4 vertex = vertices.values[cell * 3u + e];
        if (vertex.w != 0.0) {
            vertices.values[out_index] = vertex;
            ++out_index;
        }
    }
}
