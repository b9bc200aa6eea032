#version 460
// The screen probes spread back to every pixel: the four surrounding probes
// with bilinear weights, each damped by how far its tile centre's depth is
// from the pixel's (a bilateral filter), so light does not bleed across
// depth edges. Where every weight vanishes, the probe nearest in depth wins.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform writeonly image2D outUpsampled;
layout(set = 0, binding = 1) uniform sampler2D auroraProbeIrradiance;
layout(set = 0, binding = 2) uniform sampler2D depthBuffer;

layout(push_constant) uniform PushData {
    vec4 invResolution;  // 1 / render width, 1 / render height
    uvec4 probeDims;     // grid width, height, tile pixels
    vec4 params;         // sigma (m), near, far
} pc;

float LinearDepth(float d) {
    float nearPlane = pc.params.y;
    float farPlane = pc.params.z;
    return nearPlane * farPlane / (farPlane - d * (farPlane - nearPlane));
}

void main() {
    uvec2 size = uvec2(round(1.0 / pc.invResolution.xy));
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x >= size.x || pixel.y >= size.y) {
        return;
    }
    vec2 uv = (vec2(pixel) + 0.5) * pc.invResolution.xy;
    float pixelDepth = LinearDepth(textureLod(depthBuffer, uv, 0.0).r);

    float tile = float(pc.probeDims.z);
    vec2 q = (vec2(pixel) + 0.5) / tile - 0.5;
    vec2 base = floor(q);
    vec2 f = q - base;
    ivec2 last = ivec2(pc.probeDims.xy) - 1;
    const ivec2 offsets[4] = ivec2[4](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 1));
    float bilinear[4] = float[4]((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);

    float sigma = max(pc.params.x, 0.0001);
    vec3 sum = vec3(0.0);
    float weightSum = 0.0;
    float closestError = 1e30;
    vec3 closestColour = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        ivec2 probe = clamp(ivec2(base) + offsets[i], ivec2(0), last);
        // The pixel the probe stood on (just past its tile's centre), not a
        // read on the texel boundary at the centre itself.
        ivec2 probePixel = min(probe * int(pc.probeDims.z) + int(pc.probeDims.z / 2u), ivec2(size) - 1);
        vec2 probeUv = (vec2(probePixel) + 0.5) * pc.invResolution.xy;
        float probeDepth = LinearDepth(textureLod(depthBuffer, probeUv, 0.0).r);
        float e = abs(pixelDepth - probeDepth);
        float w = bilinear[i] * exp(-(e * e) / (sigma * sigma));
        vec3 colour = texelFetch(auroraProbeIrradiance, probe, 0).rgb;
        sum += colour * w;
        weightSum += w;
        if (e < closestError) {
            closestError = e;
            closestColour = colour;
        }
    }
    vec3 result = weightSum > 0.000001 ? sum / weightSum : closestColour;
    imageStore(outUpsampled, ivec2(pixel), vec4(result, 1.0));
}
