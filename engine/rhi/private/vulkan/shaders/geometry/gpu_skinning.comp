#version 450
// GPU skinning of one registered mesh: reads each source vertex (the 100-byte
// mesh vertex) as 32-bit words, blends position and normal over exactly four
// influences and writes both into the vertex megabuffer at the mesh's range.
// An influence counts only when its bone exists and its weight is not zero;
// the normal is not renormalised (a scaling bone scales it).
layout(local_size_x = 64) in;

layout(std430, set = 0, binding = 0) readonly buffer SourceVertices {
    uint src[];
};

layout(std430, set = 0, binding = 1) readonly buffer BoneMatrices {
    mat4 bones[];
};

layout(std430, set = 0, binding = 2) buffer Destination {
    uint dst[];
};

layout(std140, set = 1, binding = 0) uniform Layout {
    uint vertexCount;
    uint bonesPerVertex;  // always 4; the loop below does not read it
    uint vertexStrideBytes;
    uint positionOffsetBytes;
    uint normalOffsetBytes;
    uint boneIndexOffsetBytes;
    uint boneWeightOffsetBytes;
    uint boneCount;
    uint destBaseDwords;
};

vec3 ReadVec3(uint word) {
    return vec3(uintBitsToFloat(src[word]), uintBitsToFloat(src[word + 1u]), uintBitsToFloat(src[word + 2u]));
}

void WriteVec3(uint word, vec3 value) {
    dst[word] = floatBitsToUint(value.x);
    dst[word + 1u] = floatBitsToUint(value.y);
    dst[word + 2u] = floatBitsToUint(value.z);
}

void main() {
    const uint v = gl_GlobalInvocationID.x;
    if (v >= vertexCount) {
        return;
    }
    const uint base = v * vertexStrideBytes / 4u;
    const vec3 position = ReadVec3(base + positionOffsetBytes / 4u);
    const vec3 normal = ReadVec3(base + normalOffsetBytes / 4u);

    vec3 skinnedPosition = vec3(0.0);
    vec3 skinnedNormal = vec3(0.0);
    for (uint i = 0u; i < 4u; ++i) {
        const uint index = src[base + boneIndexOffsetBytes / 4u + i];
        const float weight = uintBitsToFloat(src[base + boneWeightOffsetBytes / 4u + i]);
        if (index >= boneCount || weight == 0.0) {
            continue;
        }
        const mat4 bone = bones[index];
        skinnedPosition += weight * (bone * vec4(position, 1.0)).xyz;
        skinnedNormal += weight * (mat3(bone) * normal);
    }
    WriteVec3(destBaseDwords + base + positionOffsetBytes / 4u, skinnedPosition);
    WriteVec3(destBaseDwords + base + normalOffsetBytes / 4u, skinnedNormal);
}
