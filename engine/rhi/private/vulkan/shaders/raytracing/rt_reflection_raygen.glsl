// The body both ray-generation shaders of reflections and refraction share.
// Include after defining
//   void RTSecondaryRay(vec3 P, vec3 N, vec3 V, vec3 H, out vec3 origin, out vec3 direction)
// which turns the surface point, its normal, the view direction and the
// sampled GGX half vector into the ray to trace.
#ifndef KAVO_RT_REFLECTION_RAYGEN_GLSL
#define KAVO_RT_REFLECTION_RAYGEN_GLSL

#include "rt_common.glsl"
#include "rt_ggx_ray.glsl"

layout(set = 0, binding = 0) uniform accelerationStructureEXT topLevelAS;
layout(set = 0, binding = 1, rgba16f) uniform image2D rtRefOutput;
layout(set = 0, binding = 2) uniform sampler2D sceneDepth;
layout(set = 0, binding = 3) uniform sampler2D sceneNormal;
layout(set = 0, binding = 4) uniform sampler2D skyViewLUT;

// The first 144 bytes of the block the closest-hit shader reads whole.
// params: x ray length, y temporal blend weight, z index of refraction.
layout(push_constant) uniform PushData {
    RT_PUSH_HEAD
    vec4 sunDirection;
    vec4 sunColor;
    vec4 ambientColor;
} pc;

layout(location = 0) rayPayloadEXT vec3 payload;

// The most luminance one frame's ray may bring into the history. A mirror
// that meets a glossy face catching the sun returns the sun's highlight at
// tens of thousands; blended in whole it stays a blown blob for many frames,
// which the bloom widens and the flare streak repeats along its row.
const float kReflectionMaxLuminance = 12.0;

vec3 ClampReflectionSample(vec3 c) {
    // A ray that returns something not finite brings nothing.
    if (any(isnan(c)) || any(isinf(c))) {
        return vec3(0.0);
    }
    float l = dot(c, vec3(0.2126, 0.7152, 0.0722));
    return l > kReflectionMaxLuminance ? c * (kReflectionMaxLuminance / l) : c;
}

void RTSecondaryRay(vec3 P, vec3 N, vec3 V, vec3 H, out vec3 origin, out vec3 direction);

void main() {
    ivec2 pixel = RTPixel();
    vec2 uv = RTPixelUV();
    float depth = FetchSceneDepth(sceneDepth, pixel);
    if (IsSkyDepth(depth)) {
        // The sky along the view ray, every frame and unblended: there is
        // no surface whose reflection could converge.
        vec4 far = pc.invViewProj * vec4(uv * 2.0 - 1.0, 0.999, 1.0);
        vec3 direction = normalize(far.xyz / far.w - pc.cameraPos.xyz);
        imageStore(rtRefOutput, pixel, vec4(SampleSky(skyViewLUT, direction), 1.0));
        return;
    }
    vec4 normalTexel = texelFetch(sceneNormal, pixel, 0);
    if (!HasSurface(normalTexel)) {
        return;  // nothing drawn here: the history stays
    }
    vec3 N = DecodeSceneNormal(normalTexel);
    float roughness = normalTexel.w;
    vec3 P = ReconstructWorld(pc.invViewProj, uv, depth);
    vec3 V = normalize(pc.cameraPos.xyz - P);

    uint seed = RTSeed(pixel, pc.cameraPos.w);
    float u1 = hash11(seed);
    float u2 = hash11(seed + 1u);
    vec3 T;
    vec3 B;
    OrthoBasis(N, T, B);
    vec3 H = SampleGGXHalfVector(u1, u2, roughness, T, B, N);
    vec3 origin;
    vec3 direction;
    RTSecondaryRay(P, N, V, H, origin, direction);

    payload = vec3(0.0);
    traceRayEXT(topLevelAS, gl_RayFlagsOpaqueEXT, 0xFF, 0, 0, 0, origin, 0.0, direction, pc.params.x, 0);

    vec4 previous = imageLoad(rtRefOutput, pixel);
    imageStore(rtRefOutput, pixel, vec4(mix(previous.rgb, ClampReflectionSample(payload), pc.params.y), 1.0));
}

#endif
