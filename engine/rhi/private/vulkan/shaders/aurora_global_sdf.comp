#version 460
#extension GL_GOOGLE_include_directive : require
// The global distance volume: per voxel, the nearest entity surface among
// the frame's records (distance in r, record index in g). Distances are
// taken in each entity's object space, so a scaled entity reports the
// distance of its unscaled primitive.

#include "aurora_sdf_primitives.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(set = 0, binding = 0, rg16f) uniform writeonly image3D outGlobalSDF;

struct Entity {
    mat4 invModel;
    uvec4 meshID;
};

layout(std430, set = 0, binding = 1) readonly buffer Entities {
    Entity entities[];
};

layout(push_constant) uniform PushData {
    vec4 volumeOrigin;
    vec4 voxelSize;
    uvec4 counts;
} pc;

void main() {
    ivec3 v = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(v, imageSize(outGlobalSDF)))) {
        return;
    }
    vec3 worldPoint = pc.volumeOrigin.xyz + (vec3(v) + 0.5) * pc.voxelSize.xyz;
    float best = 100.0;
    uint winner = 0u;
    // The buffer holds 256 records; a larger count must not read past it.
    uint count = min(pc.counts.x, 256u);
    for (uint i = 0u; i < count; ++i) {
        vec3 local = (entities[i].invModel * vec4(worldPoint, 1.0)).xyz;
        float d = AuroraPrimitiveSDF(entities[i].meshID.x, local);
        if (d < best) {
            best = d;
            winner = i;
        }
    }
    imageStore(outGlobalSDF, v, vec4(best, float(winner), 0.0, 0.0));
}
