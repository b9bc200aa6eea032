#version 460

// One pass of the path tracer's edge-aware a-trous filter over the running
// average: a 5 x 5 B3-spline kernel at a stride of stepSize, whose taps are
// weighted down across normal edges (power 32), depth edges (a step past
// what the centre's depth slope predicts: the crate's top and the floor
// behind it face the same way and must not blend) and luminance steps
// (scaled by the local noise when a variance mode is on). The third pass fades back
// into the raw average as the sample count grows, so a converged picture is
// shown unfiltered.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform readonly image2D ptIn;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2D ptOut;
layout(set = 0, binding = 2) uniform sampler2D sceneNormal;
layout(set = 0, binding = 3, rgba16f) uniform readonly image2D ptRaw;
layout(set = 0, binding = 4) uniform sampler2D sceneDepth;

layout(push_constant) uniform PC {
    ivec2 size;
    int stepSize;
    float blend;       // share of the raw average in the result (last pass only)
    int varianceMode;  // 0 off, 1 a 3 x 3 variance every pass, 2 computed once and carried in alpha
    float fireflyK;    // 0 off, else the centre is held to mean + K sigma
    int lastPass;
} pc;

const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);
const float kKernel[5] = float[](0.0625, 0.25, 0.375, 0.25, 0.0625);
const float kNoSurfaceAlpha = 0.04;
// A tap's depth may differ from the centre's by this many times what the
// centre's screen-space depth slope predicts for its offset (depth after
// projection is linear across a plane, so a plane's taps fit exactly and
// the slack is for curved surfaces) before it is weighted out.
const float kDepthSlack = 2.0;
const float kDepthFloor = 1e-6;

bool Inside(ivec2 q) {
    return q.x >= 0 && q.y >= 0 && q.x < pc.size.x && q.y < pc.size.y;
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (!Inside(p)) {
        return;
    }
    vec4 inTexel = imageLoad(ptIn, p);
    vec4 normalTexel = texelFetch(sceneNormal, p, 0);
    // 1. Sky and other pixels without a surface pass through.
    if (normalTexel.a < kNoSurfaceAlpha) {
        imageStore(ptOut, p, vec4(inTexel.rgb, 1.0));
        return;
    }
    // 2.
    vec3 centreNormal = normalize(normalTexel.rgb * 2.0 - 1.0);
    // The centre's depth and its slope, from the neighbours on the side
    // that continues the surface best.
    float centreDepth = texelFetch(sceneDepth, p, 0).r;
    vec2 slope = vec2(0.0);
    for (int axis = 0; axis < 2; ++axis) {
        ivec2 step = axis == 0 ? ivec2(1, 0) : ivec2(0, 1);
        float forward = Inside(p + step) ? texelFetch(sceneDepth, p + step, 0).r - centreDepth : 1e30;
        float backward = Inside(p - step) ? centreDepth - texelFetch(sceneDepth, p - step, 0).r : 1e30;
        float d = abs(forward) < abs(backward) ? forward : backward;
        slope[axis] = abs(d) < 1e29 ? d : 0.0;
    }
    vec3 centre = inTexel.rgb;
    float centreLuma = dot(centre, kLuma);
    bool firstPass = pc.stepSize <= 1;
    bool carriedVariance = pc.varianceMode == 2 && !firstPass;

    // 3. The 3 x 3 statistics of the input luminance.
    float centreVariance = 0.0;
    if (pc.varianceMode == 1 || (pc.varianceMode == 2 && firstPass) || pc.fireflyK > 0.0) {
        float sum = 0.0;
        float sumSquares = 0.0;
        float count = 0.0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                ivec2 q = p + ivec2(dx, dy);
                if (!Inside(q) || texelFetch(sceneNormal, q, 0).a < kNoSurfaceAlpha) {
                    continue;
                }
                float l = dot(imageLoad(ptIn, q).rgb, kLuma);
                sum += l;
                sumSquares += l * l;
                count += 1.0;
            }
        }
        float mean = sum / count;
        float variance = max(sumSquares / count - mean * mean, 0.0);
        if (pc.fireflyK > 0.0 && centreLuma > 1e-4) {
            float limit = mean + pc.fireflyK * sqrt(variance);
            if (centreLuma > limit) {
                centre *= limit / centreLuma;
                centreLuma = dot(centre, kLuma);
            }
        }
        if (pc.varianceMode == 1 || pc.varianceMode == 2) {
            centreVariance = variance;
        }
    }
    if (carriedVariance) {
        centreVariance = max(inTexel.a, 0.0);
    }

    // 4.
    float lumaScale = pc.varianceMode == 0 ? 4.0 : 1.0 / (8.0 * sqrt(centreVariance) + 0.001);

    // 5. The kernel; the centre tap is the (possibly held) centre colour.
    vec3 sumColour = vec3(0.0);
    float sumWeight = 0.0;
    float sumVariance = 0.0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            ivec2 q = p + ivec2(dx, dy) * pc.stepSize;
            if (!Inside(q)) {
                continue;
            }
            vec4 n = texelFetch(sceneNormal, q, 0);
            if (n.a < kNoSurfaceAlpha) {
                continue;
            }
            bool isCentre = dx == 0 && dy == 0;
            vec4 tap = isCentre ? vec4(centre, centreVariance) : imageLoad(ptIn, q);
            float l = dot(tap.rgb, kLuma);
            float normalWeight = pow(max(dot(centreNormal, normalize(n.rgb * 2.0 - 1.0)), 0.0), 32.0);
            vec2 offset = vec2(dx, dy) * float(pc.stepSize);
            float expected = abs(dot(slope, offset));
            float depthStep = abs(texelFetch(sceneDepth, q, 0).r - centreDepth);
            float depthWeight = exp(-depthStep / (kDepthSlack * expected + kDepthFloor));
            float w = kKernel[dx + 2] * kKernel[dy + 2] * normalWeight * depthWeight *
                      exp(-abs(centreLuma - l) * lumaScale);
            sumColour += tap.rgb * w;
            sumWeight += w;
            if (carriedVariance) {
                sumVariance += w * w * (isCentre ? centreVariance : max(tap.a, 0.0));
            }
        }
    }

    // 6. At blend 1 the raw average comes back exactly.
    vec3 filtered = sumWeight > 1e-5 ? sumColour / sumWeight : centre;
    vec3 raw = imageLoad(ptRaw, p).rgb;
    float blend = clamp(pc.blend, 0.0, 1.0);
    vec3 result = blend >= 1.0 ? raw : mix(filtered, raw, blend);

    // 7. Mode 2 hands the variance of the filtered value to the next pass.
    float alpha = 1.0;
    if (pc.varianceMode == 2 && pc.lastPass == 0) {
        if (firstPass) {
            alpha = centreVariance;
        } else {
            alpha = sumWeight > 1e-5 ? sumVariance / (sumWeight * sumWeight) : centreVariance;
        }
    }
    imageStore(ptOut, p, vec4(result, alpha));
}
