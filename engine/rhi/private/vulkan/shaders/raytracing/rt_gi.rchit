#version 460
#extension GL_EXT_ray_tracing : require
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_GOOGLE_include_directive : require

// The hit of a GI ray: the surface as the shared closest-hit shader shades
// it, without its ambient term, plus one further cosine-weighted bounce
// shaded by the shared closest-hit shader (hit group 1) or the sky (miss 2).
// w carries the hit distance, negative when the ray hit a back face.
#include "rt_material_shading.glsl"

layout(location = 0) rayPayloadInEXT vec4 payload;
layout(location = 2) rayPayloadEXT vec3 bounce;
hitAttributeEXT vec2 hitBarycentrics;

// Keeps the bounce apart from the primary GI ray of the same pixel.
const uint kBounceSeedOffset = 2654435769u;

void main() {
    RTSurface s = ShadeRTSurface(hitBarycentrics);

    uint seed = gl_LaunchIDEXT.x * 1973u + gl_LaunchIDEXT.y * 9277u + uint(pc.cameraPos.w) * 26699u +
                kBounceSeedOffset;
    vec3 direction = CosineDirection(s.N, hash11(seed), hash11(seed + 1u));
    bounce = vec3(0.0);
    // A very short GI ray length still lets the bounce reach a metre.
    traceRayEXT(topLevelAS, gl_RayFlagsOpaqueEXT, 0xFF, 1, 0, 2, s.hitPoint + 0.005 * s.N, 0.0, direction,
                max(pc.params.x, 1.0), 2);
    vec3 diffuseIndirect = s.kDenv * s.albedo * bounce;

    float distance = gl_HitKindEXT == gl_HitKindFrontFacingTriangleEXT ? gl_RayTmaxEXT : -gl_RayTmaxEXT;
    payload = vec4(s.direct + s.specularEnv + diffuseIndirect, distance);
}
