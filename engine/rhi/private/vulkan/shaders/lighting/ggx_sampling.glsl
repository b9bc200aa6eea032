// GGX importance sampling shared by the BRDF table and the probe prefilter.

#ifndef KAVO_GGX_SAMPLING_GLSL
#define KAVO_GGX_SAMPLING_GLSL

const float kGgxPi = 3.14159265358979;

// Van der Corput radical inverse in base 2: the bits of i reversed, x 2^-32.
float RadicalInverse_VdC(uint bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return float(bits) * 2.3283064365386963e-10;
}

vec2 Hammersley(uint i, uint n) {
    return vec2(float(i) / float(n), RadicalInverse_VdC(i));
}

// The tangent frame around N: up (0, 0, 1) unless N is within 0.999 of it.
void GgxTangentFrame(vec3 N, out vec3 T, out vec3 B) {
    vec3 up = abs(N.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    T = normalize(cross(up, N));
    B = cross(N, T);
}

// A GGX half vector in tangent space (z along N) for roughness r
// (alpha = r^2). It depends on the sample and r alone, not on N: a dispatch
// with one roughness can compute each sample's once and share it.
vec3 GgxTangentHalfVector(vec2 Xi, float r) {
    float a = r * r;
    float phi = 2.0 * kGgxPi * Xi.x;
    float cosTheta = sqrt((1.0 - Xi.y) / (1.0 + (a * a - 1.0) * Xi.y));
    float sinTheta = sqrt(max(0.0, 1.0 - cosTheta * cosTheta));
    return vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);
}

// A tangent-space half vector H turned around N, with N's frame T, B.
vec3 GgxHalfVectorToWorld(vec3 H, vec3 N, vec3 T, vec3 B) {
    return normalize(T * H.x + B * H.y + N * H.z);
}

// A GGX half vector around N, with N's frame T, B, for roughness r. The
// frame depends on N alone: a loop over samples for one N computes it once,
// outside the loop (the device's compiler may not).
vec3 ImportanceSampleGGX(vec2 Xi, vec3 N, vec3 T, vec3 B, float r) {
    return GgxHalfVectorToWorld(GgxTangentHalfVector(Xi, r), N, T, B);
}

// The same for a single N.
vec3 ImportanceSampleGGX(vec2 Xi, vec3 N, float r) {
    vec3 T;
    vec3 B;
    GgxTangentFrame(N, T, B);
    return ImportanceSampleGGX(Xi, N, T, B, r);
}

#endif
