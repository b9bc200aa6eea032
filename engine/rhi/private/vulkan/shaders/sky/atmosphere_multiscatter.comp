#version 460
#extension GL_GOOGLE_include_directive : require

// Multiple-scattering radiance factor by sun zenith cosine (x) and height
// (y): light scattered once towards the point from 32 directions, with the
// geometric series of further orders folded in.

#include "atmosphere_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform writeonly image2D outLUT;
layout(set = 0, binding = 1) uniform sampler2D uTransmittanceLUT;

vec3 SampleTransmittance(float h, float c) {
    return textureLod(uTransmittanceLUT, AtmosphereLutCoord(h, c), 0.0).rgb;
}

// Fibonacci sphere direction s of n.
vec3 SphereSample(int s, int n) {
    float phi = float(s) * 2.39996314;
    float z = 1.0 - 2.0 * (float(s) + 0.5) / float(n);
    float r = sqrt(max(0.0, 1.0 - z * z));
    return vec3(r * cos(phi), z, r * sin(phi));
}

void main() {
    ivec2 size = imageSize(outLUT);
    ivec2 texel = ivec2(gl_GlobalInvocationID.xy);
    if (texel.x >= size.x || texel.y >= size.y) {
        return;
    }
    float u = float(texel.x) / float(max(size.x - 1, 1));
    float v = float(texel.y) / float(max(size.y - 1, 1));
    float cosSunZ = 2.0 * u - 1.0;
    float h = v * kAtmosphereHeight;
    vec3 p0 = vec3(0.0, kGroundRadius + h, 0.0);
    vec3 sunDir = vec3(sqrt(max(0.0, 1.0 - cosSunZ * cosSunZ)), cosSunZ, 0.0);

    const int kDirections = 32;
    const int kSteps = 16;
    vec3 lf = vec3(0.0);
    vec3 fms = vec3(0.0);
    for (int s = 0; s < kDirections; ++s) {
        vec3 w = SphereSample(s, kDirections);
        float tEarth = RaySphereEnter(p0, w, kGroundRadius);
        float tExit = RaySphereExit(p0, w, kTopRadius);
        // Downward rays end at the ground, including from height 0 where the
        // entry distance is exactly 0 (such a direction then adds nothing).
        float tEnd = (tEarth >= 0.0 && tEarth < tExit && w.y < 0.0) ? tEarth : tExit;
        if (tEnd <= 0.0) {
            continue;
        }
        float dx = tEnd / float(kSteps);
        vec3 tr = vec3(1.0);
        for (int k = 0; k < kSteps; ++k) {
            vec3 p = p0 + w * ((float(k) + 0.5) * dx);
            float hp = length(p) - kGroundRadius;
            if (hp < 0.0) {
                continue;
            }
            vec3 sigma = kRayleighScattering * exp(-hp / kRayleighScaleHeight) +
                         kMieScattering * exp(-hp / kMieScaleHeight);
            vec3 tSun = SampleTransmittance(hp, dot(normalize(p), sunDir));
            lf += tr * sigma * kIsotropicPhase * tSun * dx;
            fms += tr * sigma * dx;
            tr *= exp(-sigma * dx);
        }
    }
    lf /= float(kDirections);
    fms /= float(kDirections);
    imageStore(outLUT, texel, vec4(lf / max(vec3(1.0) - fms, vec3(0.0001)), 1.0));
}
