#version 460
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_control_flow_attributes : require
#extension GL_KHR_shader_subgroup_vote : require

// The probe volume read back per pixel: the irradiance of the 8 probes around
// the visible surface, weighted by trilinear position, how much each faces the
// surface and whether the surface is visible from it (Chebyshev test on the
// depth moments), written into the GI image the scene reads as indirect
// diffuse light. In glossy mode the radiance atlas along the reflected view
// direction goes into the glossy image as well.
//
// On CPU devices a subgroup is one SIMD vector, and a branch saves work only
// when the whole vector takes the same side: a subgroup of sky or normal-less
// pixels stops before any volume work, and a probe that no surface pixel of
// the subgroup gives trilinear weight (the upper layer under a floor below the
// grid, the far side of a clamped cell) skips its offset and depth-atlas reads
// and the Chebyshev test, since its weight is 1e-6 whatever they give.

#include "ddgi_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D irradianceAtlas;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D giOutput;
layout(set = 0, binding = 2) uniform sampler2D sceneDepth;
layout(set = 0, binding = 3) uniform sampler2D sceneNormal;
layout(set = 0, binding = 4) uniform sampler2D depthAtlas;
layout(set = 0, binding = 5, rgba16f) uniform readonly image2D probeOffsets;
layout(set = 0, binding = 6) uniform sampler2D radianceAtlas;
layout(set = 0, binding = 7, rgba16f) uniform writeonly image2D glossyOutput;

layout(push_constant) uniform SamplingPush {
    mat4 invViewProj;
    vec4 gridOrigin;
    vec4 gridSpacing;
    vec4 cameraPos;  // w 1: glossy DDGI is active
    ivec2 renderSize;
    ivec2 _pad;
} pc;

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (pixel.x >= pc.renderSize.x || pixel.y >= pc.renderSize.y) {
        return;
    }
    bool glossy = pc.cameraPos.w > 0.5;
    float depth = texelFetch(sceneDepth, pixel, 0).r;
    vec4 normalTexel = texelFetch(sceneNormal, pixel, 0);
    bool empty = depth >= 1.0 || normalTexel.w < 0.04;
    if (empty) {
        imageStore(giOutput, pixel, vec4(0.0));
        if (glossy) {
            imageStore(glossyOutput, pixel, vec4(0.0));
        }
    }
    // A subgroup of sky or normal-less pixels stops here; one such pixel among
    // surface pixels goes along with them and writes nothing more.
    if (subgroupAll(empty)) {
        return;
    }
    vec2 uv = (vec2(pixel) + 0.5) / vec2(pc.renderSize);
    vec4 world = pc.invViewProj * vec4(uv * 2.0 - 1.0, depth, 1.0);
    vec3 P = world.xyz / max(world.w, 0.000001);
    vec3 N = normalize(normalTexel.xyz * 2.0 - 1.0);
    vec3 spacing = pc.gridSpacing.xyz;
    vec3 g = (P - pc.gridOrigin.xyz) / spacing;
    vec3 base = clamp(floor(g), vec3(0.0), vec3(float(kDDGIProbesX - 2u), float(kDDGIProbesY - 2u),
                                                float(kDDGIProbesZ - 2u)));
    vec3 alpha = clamp(g - base, vec3(0.0), vec3(1.0));
    vec3 R = reflect(normalize(P - pc.cameraPos.xyz), N);

    // The surface normal and the reflected direction are the same for all 8
    // probes: their octahedral positions inside a tile are worked out once
    // (ProbeUV's mapping with the tile corner added per probe).
    const vec2 irradianceTexel = 1.0 / kDDGIIrradianceAtlas;
    const vec2 depthTexel = 1.0 / kDDGIDepthAtlas;
    vec2 normalInTile = 1.0 + OctEncode(N) * kDDGIIrradianceInterior;
    vec2 reflectedInTile = glossy ? 1.0 + OctEncode(R) * kDDGIIrradianceInterior : vec2(0.0);

    vec3 irradiance = vec3(0.0);
    float weightSum = 0.0;
    vec3 radiance = vec3(0.0);
    float radianceWeightSum = 0.0;
    // Unrolled here rather than left to the driver: lavapipe keeps a loop as a
    // loop, with its execution masks, and each probe's corner then stays a
    // variable instead of a constant. Straight-line code is about a fifth
    // cheaper there and the same on GPUs.
    [[unroll]] for (uint i = 0u; i < 8u; ++i) {
        uvec3 corner = uvec3(i & 1u, (i >> 1) & 1u, (i >> 2) & 1u);
        uvec3 probe = uvec3(base) + corner;
        vec3 t = mix(1.0 - alpha, alpha, vec3(corner));
        float trilinear = t.x * t.y * t.z;
        vec2 tileCorner = vec2(float(probe.x + kDDGIProbesX * probe.y), float(probe.z));
        float weight = 1e-6;
        if (subgroupAny(trilinear > 0.0 && !empty)) {
            vec3 offset = imageLoad(probeOffsets, ivec2(int(DDGIProbeIndex(probe)), 0)).xyz;
            vec3 probePos = pc.gridOrigin.xyz + vec3(probe) * spacing + offset;
            vec3 toProbe = probePos - P;
            float distanceSquared = dot(toProbe, toProbe);
            float inverseDistance = inversesqrt(distanceSquared);
            float distanceToProbe = distanceSquared * inverseDistance;
            vec3 dir = distanceSquared > 0.0 ? toProbe * inverseDistance : N;
            float facing = dot(dir, N) * 0.5 + 0.5;
            facing *= facing;
            vec2 depthUV = (tileCorner * kDDGIDepthTile + 1.0 + OctEncode(-dir) * kDDGIDepthInterior) * depthTexel;
            vec2 moments = textureLod(depthAtlas, depthUV, 0.0).rg;
            float visibility = 1.0;
            if (distanceToProbe > moments.x) {
                float variance = abs(moments.x * moments.x - moments.y);
                float excess = distanceToProbe - moments.x;
                visibility = variance / (variance + excess * excess);
                visibility = visibility * visibility * visibility;
            }
            weight = trilinear * facing * max(visibility, 0.05) + 1e-6;
        }
        vec2 irradianceCorner = tileCorner * kDDGIIrradianceTile;
        irradiance += weight * textureLod(irradianceAtlas, (irradianceCorner + normalInTile) * irradianceTexel, 0.0).rgb;
        weightSum += weight;
        if (glossy) {
            radiance += trilinear *
                        textureLod(radianceAtlas, (irradianceCorner + reflectedInTile) * irradianceTexel, 0.0).rgb;
            radianceWeightSum += trilinear;
        }
    }
    if (!empty) {
        imageStore(giOutput, pixel, vec4(irradiance / weightSum, 1.0));
        if (glossy) {
            imageStore(glossyOutput, pixel, vec4(radiance / max(radianceWeightSum, 1e-6), 1.0));
        }
    }
}
