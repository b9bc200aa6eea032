#version 460
#extension GL_GOOGLE_include_directive : require

// Terrain vertices: world position from the model matrix, the normal through
// its upper 3 x 3 (not renormalised here), texture coordinates as given.
// The pipeline declares the mesh vertex's six attributes; the tangent and
// the skinning inputs are not read.

#include "terrain_interface.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in vec3 inTangent;
layout(location = 4) in uvec4 inBoneIndices;
layout(location = 5) in vec4 inBoneWeights;

layout(location = 0) out vec3 fragWorldPos;
layout(location = 1) out vec3 fragNormal;
layout(location = 2) out vec2 fragTexCoord;
layout(location = 3) out vec4 fragTerrainParams;

void main() {
    const vec4 world = pc.model * vec4(inPosition, 1.0);
    gl_Position = scene.viewProjection * world;
    fragWorldPos = world.xyz;
    fragNormal = mat3(pc.model) * inNormal;
    fragTexCoord = inTexCoord;
    fragTerrainParams = pc.terrainParams;
}
