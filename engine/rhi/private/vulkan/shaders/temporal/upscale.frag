#version 450
#extension GL_GOOGLE_include_directive : require
// Temporal upscaler: each frame's render-size samples land where the
// jittered projection put them in the display image, so over the jitter
// sequence a display pixel gathers samples from inside its own area, finer
// than one render-size texel. The render-size sample nearest the pixel is
// blended into last frame's output, reprojected through the motion vectors
// and clamped to the sample's 3x3 neighbourhood in YCoCg, with a weight
// that falls off with the sample's distance from the pixel's centre. A pixel
// without history takes the edge-adaptive reconstruction at its own,
// unjittered position.
layout(location = 0) in vec2 fragUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D hdrLowRes;
layout(set = 0, binding = 1) uniform sampler2D motionVectors;
layout(set = 0, binding = 2) uniform sampler2D history;

layout(push_constant) uniform PushData {
    float firstFrame;
    float historyBlend;
    vec2 jitter;  // texture coordinates: a render-size texel centred at c shows the scene at c - jitter
} pc;

#include "../common/fsr_easu_lite.glsl"

vec3 ToYCoCg(vec3 c) {
    return vec3(dot(c, vec3(0.25, 0.5, 0.25)), dot(c, vec3(0.5, 0.0, -0.5)), dot(c, vec3(-0.25, 0.5, -0.25)));
}

vec3 FromYCoCg(vec3 c) {
    float t = c.x - c.z;
    return vec3(t + c.y, c.x + c.z, t - c.y);
}

// A sample's share of the output falls with its distance from the pixel's
// centre (a Gaussian of half a display pixel), so samples from beside the
// pixel barely blur it.
const float kDistanceFalloff = 2.0;

void main() {
    vec2 uv = fragUV;
    vec2 jitter = pc.jitter;
    if (any(isnan(jitter)) || any(isinf(jitter))) {
        jitter = vec2(0.0);
    }
    ivec2 lowSize = textureSize(hdrLowRes, 0);
    vec2 displaySize = vec2(textureSize(history, 0));
    // Alpha is the scene's surface reflectance, which the composite's
    // reflections read: it passes through as this frame has it.
    float reflectance = texture(hdrLowRes, uv + jitter).a;
    vec2 prevUV = uv - texture(motionVectors, uv).xy;

    // A previous position that is not finite (a point behind the previous
    // camera) is as unknown as one off the screen; the inside test is written
    // so that a NaN fails it as well.
    bool finite = !any(isnan(prevUV)) && !any(isinf(prevUV));
    bool inside = prevUV.x >= 0.0 && prevUV.x <= 1.0 && prevUV.y >= 0.0 && prevUV.y <= 1.0;
    if (pc.firstFrame > 0.5 || !finite || !inside) {
        outColor = vec4(FsrEasuLite(hdrLowRes, uv + jitter), reflectance);
        return;
    }

    // The render-size sample nearest the pixel's centre and its distance
    // from it in display pixels.
    ivec2 texel = clamp(ivec2(floor((uv + jitter) * vec2(lowSize))), ivec2(0), lowSize - 1);
    vec2 offset = ((vec2(texel) + 0.5) / vec2(lowSize) - jitter - uv) * displaySize;
    float weight = exp(-kDistanceFalloff * dot(offset, offset));

    // The sample itself is the neighbourhood's centre: its one fetch serves
    // both (texel is inside the image already, so its clamp is itself).
    vec3 current = vec3(0.0);
    vec3 lo = vec3(1e10);
    vec3 hi = vec3(-1e10);
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            ivec2 at = x == 0 && y == 0 ? texel : clamp(texel + ivec2(x, y), ivec2(0), lowSize - 1);
            vec3 raw = texelFetch(hdrLowRes, at, 0).rgb;
            if (x == 0 && y == 0) {
                current = raw;
            }
            vec3 c = ToYCoCg(raw);
            lo = min(lo, c);
            hi = max(hi, c);
        }
    }
    vec3 previous = FromYCoCg(clamp(ToYCoCg(texture(history, prevUV).rgb), lo, hi));
    // A sample at the very centre takes 1 - historyBlend.
    float share = weight * (1.0 - clamp(pc.historyBlend, 0.0, 0.99));
    outColor = vec4(mix(previous, current, share), reflectance);
}
