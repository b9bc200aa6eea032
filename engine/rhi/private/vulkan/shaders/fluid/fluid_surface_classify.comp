#version 450
// Classify: the corner code of every cell (bit c set when corner c lies
// below the iso level); codes 0 and 255 mark cells the surface misses.
#include "fluid_surface_common.glsl"

layout(local_size_x = 64) in;

void main() {
    uint cell = gl_GlobalInvocationID.x;
    if (cell >= grid.sampleDims.w) {
        return;
    }
    uvec3 c = CellCoord(cell);
    uint code = 0u;
    for (uint corner = 0u; corner < 8u; ++corner) {
        uvec3 p = c + uvec3(corner & 1u, (corner >> 1u) & 1u, (corner >> 2u) & 1u);
        if (Below(Sample(p))) {
            code |= 1u << corner;
        }
    }
    cellCodes.codes[cell] = code;
}
