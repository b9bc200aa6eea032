#version 460
#extension GL_GOOGLE_include_directive : require
#extension GL_KHR_shader_subgroup_ballot : require

// GGX prefilter of one probe's cube into one mip level: each texel of each
// face integrates the probe's mip 0 around its own direction (N = V = R).

#include "ggx_sampling.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform writeonly image2DArray outFace;
layout(set = 0, binding = 1) uniform samplerCubeArray uSrcCube;

layout(push_constant) uniform PushData {
    float roughness;
    uint faceSize;
    uint sampleCount;
    uint probeIdx;
} pc;

// Direction through face texel uv (-1..1) in the cube sampler's orientation.
vec3 DirFromFaceUV(uint face, vec2 uv) {
    float u = uv.x;
    float v = uv.y;
    switch (face) {
        case 0u: return vec3(1.0, -v, -u);
        case 1u: return vec3(-1.0, -v, u);
        case 2u: return vec3(u, 1.0, v);
        case 3u: return vec3(u, -1.0, -v);
        case 4u: return vec3(u, -v, 1.0);
        default: return vec3(-u, -v, -1.0);
    }
}

// Adds one sample, given by its tangent-space half vector, to the texel with
// direction N (= V) and N's frame T, B.
void AccumulateSample(vec3 tangentH, vec3 N, vec3 T, vec3 B, float layer, inout vec3 sum, inout float weight) {
    vec3 V = N;
    vec3 H = GgxHalfVectorToWorld(tangentH, N, T, B);
    vec3 L = normalize(2.0 * dot(V, H) * H - V);
    float NoL = max(dot(N, L), 0.0);
    if (NoL > 0.0) {
        sum += textureLod(uSrcCube, vec4(L, layer), 0.0).rgb * NoL;
        weight += NoL;
    }
}

void main() {
    uvec3 id = gl_GlobalInvocationID;
    // Invocations past the face's edge stay until the end: the sample loop
    // below hands values across the subgroup, which needs every lane.
    bool inside = id.x < pc.faceSize && id.y < pc.faceSize && id.z < 6u;
    vec2 uv = ((vec2(id.xy) + 0.5) / float(pc.faceSize)) * 2.0 - 1.0;
    vec3 N = normalize(DirFromFaceUV(id.z, uv));
    float layer = float(pc.probeIdx);
    if (pc.roughness < 0.001) {
        if (inside) {
            imageStore(outFace, ivec3(id), vec4(textureLod(uSrcCube, vec4(N, layer), 0.0).rgb, 1.0));
        }
        return;
    }
    vec3 T;
    vec3 B;
    GgxTangentFrame(N, T, B);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    // A sample's tangent-space half vector depends on its index and the
    // dispatch's roughness alone. Each lane computes the one of a different
    // sample and the subgroup shares them, so every texel still sums the
    // samples in order with the same values, while a CPU device (a subgroup is
    // one SIMD vector there) evaluates the trigonometry once per sample and
    // vector instead of once per lane. Sharing needs every lane of the
    // subgroup; a partly filled one evaluates per lane.
    if (subgroupBallotBitCount(subgroupBallot(true)) == gl_SubgroupSize) {
        for (uint base = 0u; base < pc.sampleCount; base += gl_SubgroupSize) {
            uint mine = min(base + gl_SubgroupInvocationID, pc.sampleCount - 1u);
            vec3 laneH = GgxTangentHalfVector(Hammersley(mine, pc.sampleCount), pc.roughness);
            uint count = min(gl_SubgroupSize, pc.sampleCount - base);
            for (uint k = 0u; k < count; ++k) {
                vec3 tangentH = subgroupBroadcast(laneH, k);
                if (inside) {
                    AccumulateSample(tangentH, N, T, B, layer, sum, weight);
                }
            }
        }
    } else if (inside) {
        for (uint i = 0u; i < pc.sampleCount; ++i) {
            AccumulateSample(GgxTangentHalfVector(Hammersley(i, pc.sampleCount), pc.roughness), N, T, B, layer, sum,
                             weight);
        }
    }
    if (inside) {
        imageStore(outFace, ivec3(id), vec4(sum / max(weight, 0.0001), 1.0));
    }
}
