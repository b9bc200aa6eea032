#version 450
// Count: vertices each cell will emit, one per owned edge that crosses the
// iso level; cells the surface misses emit none.
#include "fluid_surface_common.glsl"

layout(local_size_x = 64) in;

void main() {
    uint cell = gl_GlobalInvocationID.x;
    if (cell >= grid.sampleDims.w) {
        return;
    }
    uint code = cellCodes.codes[cell];
    uint count = 0u;
    if (code != 0u && code != 255u) {
        uvec3 c = CellCoord(cell);
        for (uint e = 0u; e < 3u; ++e) {
            count += EdgeCrosses(c, e) ? 1u : 0u;
        }
    }
    cellCounts.values[cell] = count;
}
