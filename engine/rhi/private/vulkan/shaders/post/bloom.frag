#version 450
// Bloom pyramid step: the thresholded 13-tap downsample into the half-size
// level (mode 0), the plain downsample into the quarter-size level (mode 1),
// or the 3x3 tent upsample scaled by the intensity (mode 2), which the
// additive pipeline blends onto its destination.
layout(location = 0) in vec2 fragUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D uSource;

layout(push_constant) uniform PushData {
    vec2 invSourceSize;
    float threshold;
    float intensity;
    int mode;
    int pad0;
    int pad1;
    int pad2;
} pc;

vec3 Tap(vec2 uv, vec2 px, float x, float y) {
    return texture(uSource, uv + vec2(x, y) * px).rgb;
}

// Four overlapping 2x2 boxes around the centre at 1/8 each, and the inner box
// at 1/2: the weights sum to one.
vec3 Downsample(vec2 uv, vec2 px) {
    vec3 a = Tap(uv, px, -2.0, -2.0);
    vec3 b = Tap(uv, px, 0.0, -2.0);
    vec3 c = Tap(uv, px, 2.0, -2.0);
    vec3 d = Tap(uv, px, -1.0, -1.0);
    vec3 e = Tap(uv, px, 1.0, -1.0);
    vec3 f = Tap(uv, px, -2.0, 0.0);
    vec3 g = Tap(uv, px, 0.0, 0.0);
    vec3 h = Tap(uv, px, 2.0, 0.0);
    vec3 i = Tap(uv, px, -1.0, 1.0);
    vec3 j = Tap(uv, px, 1.0, 1.0);
    vec3 k = Tap(uv, px, -2.0, 2.0);
    vec3 l = Tap(uv, px, 0.0, 2.0);
    vec3 m = Tap(uv, px, 2.0, 2.0);
    return 0.03125 * ((a + b + f + g) + (b + c + g + h) + (f + g + k + l) + (g + h + l + m)) +
           0.125 * (d + e + i + j);
}

// 3x3 tent: 1 2 1 / 2 4 2 / 1 2 1, over 16.
vec3 Upsample(vec2 uv, vec2 px) {
    vec3 sum = Tap(uv, px, -1.0, -1.0) + 2.0 * Tap(uv, px, 0.0, -1.0) + Tap(uv, px, 1.0, -1.0);
    sum += 2.0 * Tap(uv, px, -1.0, 0.0) + 4.0 * Tap(uv, px, 0.0, 0.0) + 2.0 * Tap(uv, px, 1.0, 0.0);
    sum += Tap(uv, px, -1.0, 1.0) + 2.0 * Tap(uv, px, 0.0, 1.0) + Tap(uv, px, 1.0, 1.0);
    return sum / 16.0;
}

void main() {
    if (pc.mode == 0) {
        outColor = vec4(max(Downsample(fragUV, pc.invSourceSize) - vec3(pc.threshold), vec3(0.0)), 1.0);
    } else if (pc.mode == 1) {
        outColor = vec4(Downsample(fragUV, pc.invSourceSize), 1.0);
    } else {
        // The upsample is blended ONE, ONE onto its destination: alpha 0 adds
        // light only and leaves the destination's coverage as it was.
        outColor = vec4(Upsample(fragUV, pc.invSourceSize) * pc.intensity, 0.0);
    }
}
