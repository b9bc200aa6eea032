#version 460

// Depth-only caster draw of the sun cascades and the spot and point atlases.
// The pipeline declares the scene vertex's six attributes; only the
// position is read, so skinned meshes cast their bind-pose shadow.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in vec3 inTangent;
layout(location = 4) in uvec4 inJointIndices;
layout(location = 5) in vec4 inJointWeights;

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 _pad;
} pc;

void main() { gl_Position = pc.mvp * vec4(inPosition, 1.0); }
