#version 460
#extension GL_EXT_ray_tracing : require
#extension GL_GOOGLE_include_directive : require

// The sky seen by a ray that leaves the scene: the sky-view table along the
// ray's direction.
#include "rt_common.glsl"

layout(set = 0, binding = 4) uniform sampler2D skyViewLUT;

layout(location = 0) rayPayloadInEXT vec3 payload;

void main() {
    payload = SampleSky(skyViewLUT, gl_WorldRayDirectionEXT);
}
