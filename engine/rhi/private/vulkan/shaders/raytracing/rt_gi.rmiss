#version 460
#extension GL_EXT_ray_tracing : require
#extension GL_GOOGLE_include_directive : require

// A GI ray that leaves the scene brings back the sky along its direction;
// w = 0 tells the caller nothing was hit.
#include "rt_common.glsl"

layout(set = 0, binding = 4) uniform sampler2D skyViewLUT;

layout(location = 0) rayPayloadInEXT vec4 payload;

void main() {
    payload = vec4(SampleSky(skyViewLUT, gl_WorldRayDirectionEXT), 0.0);
}
