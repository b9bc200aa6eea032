#version 450
// UI overlay, legacy variant: canvas positions to clip space, with the swap
// chain's pre-rotation.

layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) in vec4 inColor;

layout(push_constant) uniform PushConstants {
    vec2 screenSize;
    uint _pad;
    uint preRotation;
} pc;

layout(location = 0) out vec2 fragTexCoord;
layout(location = 1) out vec4 fragColor;

vec2 PreRotate(vec2 p) {
    if (pc.preRotation == 1u) return vec2(-p.y, p.x);
    if (pc.preRotation == 2u) return vec2(-p.x, -p.y);
    if (pc.preRotation == 3u) return vec2(p.y, -p.x);
    return p;
}

void main() {
    gl_Position = vec4(PreRotate(inPosition / pc.screenSize * 2.0 - 1.0), 0.0, 1.0);
    fragTexCoord = inTexCoord;
    fragColor = inColor;
}
