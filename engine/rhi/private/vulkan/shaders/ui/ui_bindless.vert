#version 450
// UI overlay, bindless variant: canvas positions to clip space, with the
// swap chain's pre-rotation; the texture slot passes through unchanged.

layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) in vec4 inColor;
layout(location = 3) in uint inTextureSlot;

layout(push_constant) uniform PushConstants {
    vec2 screenSize;
    uint fontAtlasSlot;
    uint preRotation;
} pc;

layout(location = 0) out vec2 fragTexCoord;
layout(location = 1) out vec4 fragColor;
layout(location = 2) flat out uint fragTextureSlot;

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
    fragTextureSlot = inTextureSlot;
}
