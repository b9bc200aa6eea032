#version 450
// The floor a full-screen pass is held against: one fetch of the source per
// target pixel, written out unchanged. A target smaller or larger than the
// source takes every n-th texel or repeats them (no filtering), so the cost
// stays one read and one write per pixel.
layout(set = 0, binding = 0) uniform sampler2D uSource;
layout(location = 0) out vec4 outColor;

layout(push_constant) uniform PushData {
    vec2 sourcePerTarget;  // source texels per target pixel, per axis
} pc;

void main() {
    outColor = texelFetch(uSource, ivec2(gl_FragCoord.xy * pc.sourcePerTarget), 0);
}
