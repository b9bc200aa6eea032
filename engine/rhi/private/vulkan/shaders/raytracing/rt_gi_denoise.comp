#version 460

// One pass of the edge-aware a-trous filter over the ray-traced GI: a 5x5
// B3-spline kernel whose taps lie stepSize pixels apart, each weighted by how
// closely its normal and its luminance match the centre's. Three passes at
// steps 1, 2 and 4 reach 14 pixels from the centre at 75 taps per pixel.
// Pixels without surface data pass through unfiltered and lend nothing to
// their neighbours.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform readonly image2D giIn;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D giOut;
layout(set = 0, binding = 2) uniform sampler2D sceneNormal;

layout(push_constant) uniform PC {
    ivec2 size;    // the GI image's width and height
    int stepSize;  // pixels between taps
    int _pad;
} pc;

const float kKernel[5] = float[5](0.0625, 0.25, 0.375, 0.25, 0.0625);

// The normal G-buffer's alpha carries roughness; below 0.04 nothing was drawn.
bool HasSurface(vec4 normalTexel) {
    return normalTexel.w >= 0.04;
}

vec3 DecodeNormal(vec4 normalTexel) {
    return normalize(normalTexel.xyz * 2.0 - 1.0);
}

// max(d, 0)^32 by five squarings: a fraction of pow's cost per tap on
// devices that evaluate it as exp2(32 log2(d)).
float NormalWeight(float d) {
    float w = max(d, 0.0);
    w *= w;
    w *= w;
    w *= w;
    w *= w;
    return w * w;
}

float luma(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= pc.size.x || p.y >= pc.size.y) {
        return;
    }
    vec4 nc = texelFetch(sceneNormal, p, 0);
    vec3 gc = imageLoad(giIn, p).rgb;
    if (!HasSurface(nc)) {
        imageStore(giOut, p, vec4(gc, 1.0));
        return;
    }
    vec3 Nc = DecodeNormal(nc);
    float lc = luma(gc);
    vec3 sum = vec3(0.0);
    float weightSum = 0.0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            ivec2 q = p + ivec2(dx, dy) * pc.stepSize;
            if (q.x < 0 || q.y < 0 || q.x >= pc.size.x || q.y >= pc.size.y) {
                continue;
            }
            vec4 nq = texelFetch(sceneNormal, q, 0);
            if (!HasSurface(nq)) {
                continue;
            }
            vec3 gq = imageLoad(giIn, q).rgb;
            float wN = NormalWeight(dot(Nc, DecodeNormal(nq)));
            float wL = exp(-4.0 * abs(lc - luma(gq)));
            float w = kKernel[dx + 2] * kKernel[dy + 2] * wN * wL;
            sum += w * gq;
            weightSum += w;
        }
    }
    imageStore(giOut, p, vec4(weightSum > 0.00001 ? sum / weightSum : gc, 1.0));
}
