// How reflection and refraction rays are built around a GGX half vector.
// No bindings: a compute probe can run the same code.
#ifndef KAVO_RT_GGX_RAY_GLSL
#define KAVO_RT_GGX_RAY_GLSL

// A GGX half vector in the frame (T, B, N), alpha = roughness^2.
vec3 SampleGGXHalfVector(float u1, float u2, float roughness, vec3 T, vec3 B, vec3 N) {
    const float kPi = 3.14159265358979;
    float a = roughness * roughness;
    float a2 = a * a;
    float phi = 2.0 * kPi * u1;
    float cos2 = (1.0 - u2) / (u2 * (a2 - 1.0) + 1.0);
    float cosTheta = sqrt(clamp(cos2, 0.0, 1.0));
    float sinTheta = sqrt(clamp(1.0 - cos2, 0.0, 1.0));
    return normalize(T * cos(phi) * sinTheta + B * sin(phi) * sinTheta + N * cosTheta);
}

// V reflected about H; a grazing sample that would leave below the surface
// takes the mirror direction about N instead.
vec3 ReflectAboveSurface(vec3 V, vec3 N, vec3 H) {
    vec3 R = reflect(-V, H);
    return dot(R, N) <= 0.0 ? reflect(-V, N) : R;
}

#endif
