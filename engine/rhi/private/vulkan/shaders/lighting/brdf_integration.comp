#version 460
#extension GL_GOOGLE_include_directive : require
#extension GL_KHR_shader_subgroup_ballot : require
#extension GL_KHR_shader_subgroup_vote : require

// Split-sum BRDF table: texel (x, y) holds the scale A and bias B of
// F0 x A + B for NoV = (x + 0.5) / width and roughness = (y + 0.5) / height.

#include "ggx_sampling.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rg16f) uniform writeonly image2D outLUT;

const uint kSampleCount = 1024u;

float GeometrySchlickGGX(float n, float r) {
    float k = (r * r) / 2.0;
    return n / (n * (1.0 - k) + k);
}

float GeometrySmith(float NoV, float NoL, float r) {
    return GeometrySchlickGGX(NoV, r) * GeometrySchlickGGX(NoL, r);
}

// Adds sample half vector H's share to the scale A and bias B.
void AccumulateSample(vec3 H, vec3 V, float NoV, float r, inout float A, inout float B) {
    vec3 L = normalize(2.0 * dot(V, H) * H - V);
    float NoL = max(L.z, 0.0);
    float NoH = max(H.z, 0.0);
    float VoH = max(dot(V, H), 0.0);
    if (NoL > 0.0) {
        float G = GeometrySmith(NoV, NoL, r);
        float G_Vis = G * VoH / max(NoH * NoV, 0.0001);
        // (1 - VoH)^5 by multiplication: pow() goes through exp2 and
        // log2, which a CPU device evaluates slowly and less exactly.
        float f = 1.0 - VoH;
        float f2 = f * f;
        float Fc = f2 * f2 * f;
        A += (1.0 - Fc) * G_Vis;
        B += Fc * G_Vis;
    }
}

// shareRow: the whole subgroup, every lane present, integrates the same
// roughness. A sample's half
// vector then depends on its index alone, so each lane computes the one of a
// different sample and the subgroup shares them: every texel still sums the
// same values in the same order, while a CPU device (a subgroup is one SIMD
// vector there) evaluates the sampling once per sample and vector instead of
// once per lane.
vec2 IntegrateBRDF(float NoV, float r, bool shareRow) {
    vec3 V = vec3(sqrt(1.0 - NoV * NoV), 0.0, NoV);
    vec3 N = vec3(0.0, 0.0, 1.0);
    vec3 T;
    vec3 Bt;
    GgxTangentFrame(N, T, Bt);
    float A = 0.0;
    float B = 0.0;
    if (shareRow) {
        for (uint base = 0u; base < kSampleCount; base += gl_SubgroupSize) {
            uint mine = min(base + gl_SubgroupInvocationID, kSampleCount - 1u);
            vec3 laneH = ImportanceSampleGGX(Hammersley(mine, kSampleCount), N, T, Bt, r);
            uint count = min(gl_SubgroupSize, kSampleCount - base);
            for (uint k = 0u; k < count; ++k) {
                AccumulateSample(subgroupBroadcast(laneH, k), V, NoV, r, A, B);
            }
        }
    } else {
        for (uint i = 0u; i < kSampleCount; ++i) {
            AccumulateSample(ImportanceSampleGGX(Hammersley(i, kSampleCount), N, T, Bt, r), V, NoV, r, A, B);
        }
    }
    return vec2(A, B) / float(kSampleCount);
}

void main() {
    ivec2 size = imageSize(outLUT);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    // Invocations past the table's edge stay until the end, so that a
    // subgroup of whole rows can share its samples.
    bool inside = texel.x < size.x && texel.y < size.y;
    float NoV = (float(texel.x) + 0.5) / float(size.x);
    float roughness = (float(texel.y) + 0.5) / float(size.y);
    bool fullSubgroup = subgroupBallotBitCount(subgroupBallot(true)) == gl_SubgroupSize;
    bool shareRow = fullSubgroup && subgroupAll(inside) && subgroupAllEqual(texel.y);
    vec2 AB = IntegrateBRDF(NoV, roughness, shareRow);
    if (inside) {
        imageStore(outLUT, texel, vec4(AB, 0.0, 1.0));
    }
}
