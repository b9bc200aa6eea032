#version 460
#extension GL_GOOGLE_include_directive : require

// Probe relocation: one invocation per probe moves it half-way towards a
// place outside geometry. A probe that sees mostly back faces is inside a
// wall and steps away from them; a probe closer to a front face than the
// margin steps back from it. The offset never exceeds 0.45 x the smallest
// spacing, so a probe stays inside its own cell.

#include "ddgi_common.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform readonly image2D rayData;
layout(set = 0, binding = 1, rgba16f) uniform image2D probeOffsets;

layout(push_constant) uniform RelocationPush {
    mat4 rayRotation;
    vec4 gridSpacing;
} pc;

// This frame's 64 ray directions, one per invocation of the group.
shared vec3 rayDirections[64];

void main() {
    rayDirections[gl_LocalInvocationIndex] = DDGIRayDirection(pc.rayRotation, gl_LocalInvocationIndex);
    barrier();
    uint probe = gl_GlobalInvocationID.x;
    if (probe >= kDDGIProbesX * kDDGIProbesY * kDDGIProbesZ) {
        return;
    }
    float minSpacing = min(pc.gridSpacing.x, min(pc.gridSpacing.y, pc.gridSpacing.z));
    float maxOffset = 0.45 * minSpacing;
    float margin = 0.3 * minSpacing;

    uint backFaces = 0u;
    vec3 backSum = vec3(0.0);
    float nearest = 1e30;
    vec3 nearestDir = vec3(0.0);
    for (uint r = 0u; r < kDDGIRays; ++r) {
        float d = imageLoad(rayData, ivec2(int(r), int(probe))).a;
        if (d == 0.0) {
            continue;  // a miss
        }
        vec3 dir = rayDirections[r];
        if (d < 0.0) {
            backFaces += 1u;
            backSum += dir;
        } else if (d < nearest) {
            nearest = d;
            nearestDir = dir;
        }
    }

    vec3 move = vec3(0.0);
    if (float(backFaces) > 0.3 * float(kDDGIRays)) {
        vec3 away = length(backSum) < 1e-4 ? vec3(0.0, 1.0, 0.0) : -normalize(backSum);
        move = away * maxOffset;
    } else if (nearest < margin) {
        move = -nearestDir * (margin - nearest);
    }
    vec3 offset = imageLoad(probeOffsets, ivec2(int(probe), 0)).xyz + move * 0.5;
    float len = length(offset);
    if (len > maxOffset) {
        offset *= maxOffset / len;
    }
    imageStore(probeOffsets, ivec2(int(probe), 0), vec4(offset, 0.0));
}
