#version 450
// Frustum culling of one mesh slot's static-batch candidates: each survivor
// takes the next instance of the slot's indirect command (atomic count) and
// is written to the visible-instance buffer at that place.
layout(local_size_x = 64) in;

struct InstanceData {
    mat4 model;
    vec4 color;
    uint textureSlot;
    float metallic;
    float roughness;
    uint lightmapSlot;
    vec4 emissive;
};

struct Candidate {
    InstanceData instance;
    vec4 aabbMin;  // local bounds, w not read
    vec4 aabbMax;
};

layout(std430, set = 0, binding = 0) readonly buffer Candidates {
    Candidate candidates[];
};

layout(std430, set = 0, binding = 1) writeonly buffer Visible {
    InstanceData visible[];
};

// The 569 indexed-indirect commands as flat words: command i's instance count
// is word i * 5 + 1.
layout(std430, set = 0, binding = 2) buffer Indirect {
    uint commandWords[];
};

layout(push_constant) uniform CullParams {
    vec4 frustumPlanes[6];  // normal xyz, distance w; inside when dot(n, p) + w >= 0
    uint meshIndex;
    uint candidateBase;
    uint candidateCount;
    uint visibleBase;
} params;

void main() {
    uint t = gl_GlobalInvocationID.x;
    if (t >= params.candidateCount) {
        return;
    }
    Candidate c = candidates[params.candidateBase + t];

    vec3 lo = c.aabbMin.xyz;
    vec3 hi = c.aabbMax.xyz;
    vec3 worldMin = vec3(3.402823e38);
    vec3 worldMax = vec3(-3.402823e38);
    for (int i = 0; i < 8; ++i) {
        vec3 corner = vec3((i & 1) != 0 ? hi.x : lo.x, (i & 2) != 0 ? hi.y : lo.y, (i & 4) != 0 ? hi.z : lo.z);
        vec3 p = (c.instance.model * vec4(corner, 1.0)).xyz;
        worldMin = min(worldMin, p);
        worldMax = max(worldMax, p);
    }

    for (int i = 0; i < 6; ++i) {
        vec4 plane = params.frustumPlanes[i];
        vec3 far = vec3(plane.x >= 0.0 ? worldMax.x : worldMin.x, plane.y >= 0.0 ? worldMax.y : worldMin.y,
                        plane.z >= 0.0 ? worldMax.z : worldMin.z);
        if (dot(plane.xyz, far) + plane.w < 0.0) {
            return;
        }
    }

    uint slot = atomicAdd(commandWords[params.meshIndex * 5u + 1u], 1u);
    visible[params.visibleBase + slot] = c.instance;
}
