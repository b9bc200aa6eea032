#version 460
#extension GL_GOOGLE_include_directive : require
// The global distance volume: per voxel, the nearest entity surface among
// the frame's records (distance in r, record index in g). A mesh whose
// triangles were baked into the atlas is read from its fitted volume; the
// primitives (and meshes without a volume) use their analytic shapes.
// Distances are taken in object space and brought to metres by the entity's
// smallest scale, which never overstates them.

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

layout(set = 0, binding = 2) uniform sampler3D meshVolumeAtlas;

struct MeshVolume {
    vec4 centre;       // object space
    vec4 halfExtents;  // object space; w = atlas layer + 1, 0 for none
};

layout(std430, set = 0, binding = 3) readonly buffer MeshVolumes {
    MeshVolume meshVolumes[];
};

const uint kMeshSlots = 569u;
const float kAtlasVoxels = 32.0;

// The fitted volume at a local point: the trilinear read clamped to its
// voxel centres (so the filter never reaches the next layer), plus the way
// from the point to the box when it lies outside.
float MeshVolumeDistance(MeshVolume volume, vec3 local) {
    vec3 lo = volume.centre.xyz - volume.halfExtents.xyz;
    vec3 hi = volume.centre.xyz + volume.halfExtents.xyz;
    vec3 inside = clamp(local, lo, hi);
    vec3 g = clamp((inside - lo) / (hi - lo), vec3(0.5 / kAtlasVoxels), vec3(1.0 - 0.5 / kAtlasVoxels));
    float layers = float(textureSize(meshVolumeAtlas, 0).z) / kAtlasVoxels;
    float layer = volume.halfExtents.w - 1.0;
    vec3 uvw = vec3(g.xy, (layer + g.z) / layers);
    return textureLod(meshVolumeAtlas, uvw, 0.0).r + length(local - inside);
}

float EntityDistance(uint mesh, mat4 invModel, vec3 worldPoint) {
    vec3 local = (invModel * vec4(worldPoint, 1.0)).xyz;
    float d;
    if (mesh > 3u && mesh < kMeshSlots && meshVolumes[mesh].halfExtents.w > 0.5) {
        d = MeshVolumeDistance(meshVolumes[mesh], local);
    } else {
        d = AuroraPrimitiveSDF(mesh, local);
    }
    // The rows of the world-to-object matrix's 3x3 part are 1 / scale long.
    mat3 a = mat3(invModel);
    float rowLength = max(length(vec3(a[0][0], a[1][0], a[2][0])),
                          max(length(vec3(a[0][1], a[1][1], a[2][1])), length(vec3(a[0][2], a[1][2], a[2][2]))));
    return rowLength > 0.0 ? d / rowLength : d;
}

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
        float d = EntityDistance(entities[i].meshID.x, entities[i].invModel, worldPoint);
        if (d < best) {
            best = d;
            winner = i;
        }
    }
    imageStore(outGlobalSDF, v, vec4(best, float(winner), 0.0, 0.0));
}
