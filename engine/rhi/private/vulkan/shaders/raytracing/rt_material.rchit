#version 460
#extension GL_EXT_ray_tracing : require
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_GOOGLE_include_directive : require

// The shared closest-hit shader of the material-evaluating ray-traced
// effects: the hit's material (bindless albedo times the instance's record),
// the sun with a shadow ray, an ambient term and the environment's specular
// from the reflection probes or the sky, summed into the payload.
#include "rt_material_shading.glsl"

layout(location = 0) rayPayloadInEXT vec3 payload;
hitAttributeEXT vec2 hitBarycentrics;

void main() {
    RTSurface s = ShadeRTSurface(hitBarycentrics);
    payload = s.direct + s.ambient + s.specularEnv;
}
