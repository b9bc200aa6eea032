#version 450
// Screen-space motion since the previous frame, from depth and the two
// unjittered view-projections; zero where nothing was drawn.
layout(location = 0) in vec2 fragUV;
layout(location = 0) out vec2 outMotion;

layout(set = 0, binding = 0) uniform sampler2D depthBuffer;

layout(push_constant) uniform PushData {
    mat4 inverseCurrVP;
    mat4 prevVP;
} pc;

void main() {
    float d = texture(depthBuffer, fragUV).r;
    if (d >= 1.0) {
        outMotion = vec2(0.0);
        return;
    }
    vec4 world = pc.inverseCurrVP * vec4(fragUV * 2.0 - 1.0, d, 1.0);
    world /= world.w;
    vec4 prev = pc.prevVP * vec4(world.xyz, 1.0);
    vec2 uvPrev = prev.xy / prev.w * 0.5 + 0.5;
    outMotion = fragUV - uvPrev;
}
