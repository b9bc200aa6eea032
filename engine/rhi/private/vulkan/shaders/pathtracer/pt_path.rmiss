#version 460
#extension GL_EXT_ray_tracing : require
#extension GL_GOOGLE_include_directive : require

// The path tracer's miss: the path left the scene; the ray-generation
// shader adds the sky along the direction.
#include "pt_common.glsl"

layout(location = 0) rayPayloadInEXT PTSurface surf;

void main() {
    surf.hitT = -1.0;
}
