// Shared by the meshlet task and mesh shaders: the per-slot meshlet records,
// the 208-byte push block and the task payload.

#include "meshlet_desc.glsl"

layout(std430, set = 0, binding = 1) readonly buffer Meshlets {
    GPUMeshletDesc meshlets[];
};

layout(push_constant) uniform PushData {
    mat4 mvp;
    vec4 color;
    vec4 cameraModelPos;
    vec4 frustumModelPlanes[6];
    uint meshletTotalCount;
    uint colorize;
    uint instanceID;
    uint _pad2;
} pc;

// The meshlets of one task workgroup that survived culling, in the order
// their invocations claimed a place.
struct TaskPayload {
    uint meshletIndices[32];
};
