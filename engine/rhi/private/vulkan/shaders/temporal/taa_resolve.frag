#version 450
// Temporal anti-aliasing resolve: last frame's result, reprojected by depth
// and clamped to the current 3x3 neighbourhood in YCoCg, blended with the
// jittered current frame, which is optionally sharpened first.
layout(location = 0) in vec2 fragUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D uCurrent;
layout(set = 0, binding = 1) uniform sampler2D uHistory;
layout(set = 0, binding = 2) uniform sampler2D uDepth;

layout(push_constant) uniform PushData {
    mat4 reprojection;   // previous view-projection x inverse(current view-projection)
    vec2 invScreenSize;  // 1 / render size
    float blendCurrent;
    float historyValid;
    float sharpAmount;
    float pad0;
    float pad1;
    float pad2;
} pc;

vec3 RgbToYCoCg(vec3 c) {
    return vec3(0.25 * c.r + 0.5 * c.g + 0.25 * c.b, 0.5 * c.r - 0.5 * c.b, -0.25 * c.r + 0.5 * c.g - 0.25 * c.b);
}

vec3 YCoCgToRgb(vec3 c) {
    return vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z);
}

void main() {
    vec4 currentTexel = texture(uCurrent, fragUV);
    vec3 current = currentTexel.rgb;
    // Alpha is the scene's surface reflectance, which the composite's
    // reflections read: it passes through as this frame has it.
    float reflectance = currentTexel.a;
    float depth = texture(uDepth, fragUV).r;
    vec4 prevClip = pc.reprojection * vec4(fragUV * 2.0 - 1.0, depth, 1.0);
    vec2 prevUV = prevClip.xy / prevClip.w * 0.5 + 0.5;

    // A point behind the previous camera has no previous screen position, and
    // a coordinate that is not finite must not reach the sampler: both count
    // as off-screen. The inside test is written so that a NaN fails it.
    bool behind = !(prevClip.w > 0.0);
    bool finite = !any(isnan(prevUV)) && !any(isinf(prevUV));
    bool inside = prevUV.x >= 0.0 && prevUV.x <= 1.0 && prevUV.y >= 0.0 && prevUV.y <= 1.0;
    if (pc.historyValid < 0.5 || behind || !finite || !inside) {
        outColor = vec4(current, reflectance);
        return;
    }

    vec3 lo = vec3(1e30);
    vec3 hi = vec3(-1e30);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            vec3 c = RgbToYCoCg(texture(uCurrent, fragUV + vec2(dx, dy) * pc.invScreenSize).rgb);
            lo = min(lo, c);
            hi = max(hi, c);
        }
    }
    vec3 history = YCoCgToRgb(clamp(RgbToYCoCg(texture(uHistory, prevUV).rgb), lo, hi));
    // The sharpening acts on this frame's contribution, not on the result:
    // the result becomes the next frame's history, and sharpening it again
    // every frame would compound (a gain of 0.9 x 1.3 per frame at the
    // default 0.3) until only the neighbourhood clamp held it, which brings
    // back the jagged edges the history is there to smooth. Sharpening is
    // linear, so the converged history is the sharpened average all the same.
    vec3 incoming = current;
    if (pc.sharpAmount > 0.0) {
        vec3 low = 0.25 * (texture(uCurrent, fragUV + vec2(1.0, 0.0) * pc.invScreenSize).rgb +
                           texture(uCurrent, fragUV - vec2(1.0, 0.0) * pc.invScreenSize).rgb +
                           texture(uCurrent, fragUV + vec2(0.0, 1.0) * pc.invScreenSize).rgb +
                           texture(uCurrent, fragUV - vec2(0.0, 1.0) * pc.invScreenSize).rgb);
        incoming = max(current + (current - low) * pc.sharpAmount, vec3(0.0));
    }
    vec3 result = mix(history, incoming, pc.blendCurrent);
    outColor = vec4(result, reflectance);
}
