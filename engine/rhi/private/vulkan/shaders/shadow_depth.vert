#version 460

// Depth-only caster draw of the sun cascades and the spot and point atlases.
// Only the position of the 100-byte mesh vertex is read, so skinned meshes
// cast their bind-pose shadow.

layout(location = 0) in vec3 inPosition;

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 _pad;
} pc;

void main() { gl_Position = pc.mvp * vec4(inPosition, 1.0); }
