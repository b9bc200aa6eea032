#version 450
// Emit: for each owned edge of a cell, the vertex where the field crosses
// the iso level (linear interpolation between the edge's samples) into the
// cell's three slots; w = 1 marks a vertex, w = 0 an edge without one.
#include "fluid_surface_common.glsl"

layout(local_size_x = 64) in;

void main() {
    uint cell = gl_GlobalInvocationID.x;
    if (cell >= grid.sampleDims.w) {
        return;
    }
    uvec3 c = CellCoord(cell);
    uint code = cellCodes.codes[cell];
    for (uint e = 0u; e < 3u; ++e) {
        vec4 vertex = vec4(0.0);
        if (code != 0u && code != 255u && EdgeCrosses(c, e)) {
            uvec3 d = EdgeEnd(c, e);
            float f0 = Sample(c);
            float f1 = Sample(d);
            float t = clamp((grid.originIso.w - f0) / (f1 - f0), 0.0, 1.0);
            vec3 p = mix(vec3(c), vec3(d), t);
            vertex = vec4(grid.originIso.xyz + p * grid.spacing.xyz, 1.0);
        }
        vertices.values[cell * 3u + e] = vertex;
    }
}
