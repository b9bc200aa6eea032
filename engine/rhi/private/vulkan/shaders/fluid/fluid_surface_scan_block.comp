#version 450
// Scan, first pass: an exclusive prefix sum inside each block of 256 counts,
// in place; the block's total goes to its block sum.
#include "fluid_surface_common.glsl"

layout(local_size_x = 256) in;

shared uint partial[256];

void main() {
    uint local = gl_LocalInvocationID.x;
    uint index = gl_WorkGroupID.x * kScanBlock + local;
    uint value = index < pc.elementCount ? cellCounts.values[index] : 0u;
    partial[local] = value;
    barrier();
    // Hillis-Steele inclusive scan over the block.
    for (uint stride = 1u; stride < kScanBlock; stride <<= 1u) {
        uint add = local >= stride ? partial[local - stride] : 0u;
        barrier();
        partial[local] += add;
        barrier();
    }
    if (index < pc.elementCount) {
        cellCounts.values[index] = partial[local] - value;
    }
    if (local == kScanBlock - 1u) {
        blockSums.values[gl_WorkGroupID.x] = partial[local];
    }
}
