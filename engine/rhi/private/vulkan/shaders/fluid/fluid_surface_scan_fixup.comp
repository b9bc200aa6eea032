#version 450
// Scan, third pass: every block's offsets are raised by the scanned sum of
// the blocks before it, giving each cell its first vertex in the dense list.
#include "fluid_surface_common.glsl"

layout(local_size_x = 256) in;

void main() {
    uint index = gl_GlobalInvocationID.x;
    if (index < pc.elementCount) {
        cellCounts.values[index] += blockSums.values[gl_WorkGroupID.x];
    }
}
