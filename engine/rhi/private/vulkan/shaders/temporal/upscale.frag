#version 450
#extension GL_GOOGLE_include_directive : require
// Temporal upscaler: the edge-adaptive reconstruction of the render-size HDR
// image at display size, blended with last frame's output reprojected through
// the motion vectors and clamped to the current 3x3 neighbourhood in YCoCg.
layout(location = 0) in vec2 fragUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D hdrLowRes;
layout(set = 0, binding = 1) uniform sampler2D motionVectors;
layout(set = 0, binding = 2) uniform sampler2D history;

layout(push_constant) uniform PushData {
    float firstFrame;
    float historyBlend;
    float _pad0;
    float _pad1;
} pc;

#include "../common/fsr_easu_lite.glsl"

vec3 ToYCoCg(vec3 c) {
    return vec3(dot(c, vec3(0.25, 0.5, 0.25)), dot(c, vec3(0.5, 0.0, -0.5)), dot(c, vec3(-0.25, 0.5, -0.25)));
}

vec3 FromYCoCg(vec3 c) {
    float t = c.x - c.z;
    return vec3(t + c.y, c.x + c.z, t - c.y);
}

void main() {
    vec2 uv = fragUV;
    vec3 current = FsrEasuLite(hdrLowRes, uv);
    // Alpha is the scene's surface reflectance, which the composite's
    // reflections read: it passes through as this frame has it.
    float reflectance = texture(hdrLowRes, uv).a;
    vec2 prevUV = uv - texture(motionVectors, uv).xy;

    // A previous position that is not finite (a point behind the previous
    // camera) is as unknown as one off the screen; the inside test is written
    // so that a NaN fails it as well.
    bool finite = !any(isnan(prevUV)) && !any(isinf(prevUV));
    bool inside = prevUV.x >= 0.0 && prevUV.x <= 1.0 && prevUV.y >= 0.0 && prevUV.y <= 1.0;
    if (pc.firstFrame > 0.5 || !finite || !inside) {
        outColor = vec4(current, reflectance);
        return;
    }

    vec2 lowTexel = 1.0 / vec2(textureSize(hdrLowRes, 0));
    vec3 lo = vec3(1e10);
    vec3 hi = vec3(-1e10);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec3 c = ToYCoCg(texture(hdrLowRes, uv + vec2(x, y) * lowTexel).rgb);
            lo = min(lo, c);
            hi = max(hi, c);
        }
    }
    vec3 previous = FromYCoCg(clamp(ToYCoCg(texture(history, prevUV).rgb), lo, hi));
    outColor = vec4(mix(current, previous, clamp(pc.historyBlend, 0.0, 0.99)), reflectance);
}
