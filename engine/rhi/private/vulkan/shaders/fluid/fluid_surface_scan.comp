#version 450
// Scan, second pass: one workgroup turns the block sums into exclusive
// offsets, 256 at a time with a running carry, and stores the grand total
// (the vertex count) after them.
#include "fluid_surface_common.glsl"

layout(local_size_x = 256) in;

shared uint partial[256];
shared uint carry;

void main() {
    uint local = gl_LocalInvocationID.x;
    if (local == 0u) {
        carry = 0u;
    }
    barrier();
    for (uint base = 0u; base < pc.blockCount; base += kScanBlock) {
        uint index = base + local;
        uint value = index < pc.blockCount ? blockSums.values[index] : 0u;
        partial[local] = value;
        barrier();
        for (uint stride = 1u; stride < kScanBlock; stride <<= 1u) {
            uint add = local >= stride ? partial[local - stride] : 0u;
            barrier();
            partial[local] += add;
            barrier();
        }
        if (index < pc.blockCount) {
            blockSums.values[index] = carry + partial[local] - value;
        }
        barrier();
        if (local == 0u) {
            carry += partial[kScanBlock - 1u];
        }
        barrier();
    }
    if (local == 0u) {
        blockSums.values[pc.blockCount] = carry;
    }
}
