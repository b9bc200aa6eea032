#version 450

// One corner of a camera-facing particle sprite: the particle centre pushed
// along the camera's right and up by the corner times the size, so the size
// is the sprite's half-width. Every vertex carries its own corner, so no
// instance data is needed.

layout(location = 0) in vec3 inCenter;
layout(location = 1) in vec2 inCorner;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in vec4 inColor;
layout(location = 4) in float inSize;

layout(push_constant) uniform PushConstants {
    mat4 viewProjection;
    vec3 cameraRight;
    float _pad0;
    vec3 cameraUp;
    float _pad1;
} pc;

layout(location = 0) out vec2 fragTexCoord;
layout(location = 1) out vec4 fragColor;

void main() {
    vec3 worldPos = inCenter + pc.cameraRight * inCorner.x * inSize + pc.cameraUp * inCorner.y * inSize;
    gl_Position = pc.viewProjection * vec4(worldPos, 1.0);
    fragTexCoord = inTexCoord;
    fragColor = inColor;
}
