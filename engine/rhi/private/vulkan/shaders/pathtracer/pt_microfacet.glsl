// Microfacet and sampling functions of the path tracer: Trowbridge-Reitz
// (GGX) distribution, height-correlated Smith masking, Heitz's sampling of
// visible normals, cosine and cone sampling.
#ifndef KAVO_PT_MICROFACET_GLSL
#define KAVO_PT_MICROFACET_GLSL

const float kPtPi = 3.14159265358979;

float GgxD(float NH, float a) {
    float a2 = a * a;
    float d = NH * NH * (a2 - 1.0) + 1.0;
    return a2 / max(kPtPi * d * d, 1e-9);
}

float SmithG1(float NV, float a) {
    float a2 = a * a;
    return 2.0 * NV / max(NV + sqrt(a2 + (1.0 - a2) * NV * NV), 1e-9);
}

float SmithG2(float NV, float NL, float a) {
    float a2 = a * a;
    float lv = NL * sqrt(NV * NV * (1.0 - a2) + a2);
    float ll = NV * sqrt(NL * NL * (1.0 - a2) + a2);
    return 2.0 * NV * NL / max(lv + ll, 1e-9);
}

// G2 / (4 NV NL), the visibility term of the specular BRDF.
float SmithVis(float NV, float NL, float a) {
    float a2 = a * a;
    float lv = NL * sqrt(NV * NV * (1.0 - a2) + a2);
    float ll = NV * sqrt(NL * NL * (1.0 - a2) + a2);
    return 0.5 / max(lv + ll, 1e-9);
}

vec3 FresnelSchlick(vec3 f0, float cosTheta) {
    return f0 + (1.0 - f0) * pow(clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);
}

// Visible-normal sampling in the local frame (z the normal) for the view
// direction Ve; isotropic when ax == ay.
vec3 SampleGGXVNDFAniso(vec3 Ve, float ax, float ay, float u1, float u2) {
    vec3 Vh = normalize(vec3(ax * Ve.x, ay * Ve.y, Ve.z));
    float lensq = Vh.x * Vh.x + Vh.y * Vh.y;
    vec3 T1 = lensq > 0.0 ? vec3(-Vh.y, Vh.x, 0.0) * inversesqrt(lensq) : vec3(1.0, 0.0, 0.0);
    vec3 T2 = cross(Vh, T1);
    float r = sqrt(u1);
    float phi = 2.0 * kPtPi * u2;
    float t1 = r * cos(phi);
    float t2 = r * sin(phi);
    float s = 0.5 * (1.0 + Vh.z);
    t2 = (1.0 - s) * sqrt(max(1.0 - t1 * t1, 0.0)) + s * t2;
    vec3 Nh = t1 * T1 + t2 * T2 + sqrt(max(0.0, 1.0 - t1 * t1 - t2 * t2)) * Vh;
    return normalize(vec3(ax * Nh.x, ay * Nh.y, max(0.0, Nh.z)));
}

vec3 SampleGGXVNDF(vec3 Ve, float a, float u1, float u2) {
    return SampleGGXVNDFAniso(Ve, a, a, u1, u2);
}

// Anisotropic GGX in the local frame.
float GgxDAniso(vec3 H, float ax, float ay) {
    float x = H.x / ax;
    float y = H.y / ay;
    float d = x * x + y * y + H.z * H.z;
    return 1.0 / max(kPtPi * ax * ay * d * d, 1e-9);
}

float SmithLambdaAniso(vec3 w, float ax, float ay) {
    float z2 = max(w.z * w.z, 1e-9);
    return (-1.0 + sqrt(1.0 + (ax * ax * w.x * w.x + ay * ay * w.y * w.y) / z2)) * 0.5;
}

float SmithG1Aniso(vec3 V, float ax, float ay) {
    return 1.0 / (1.0 + SmithLambdaAniso(V, ax, ay));
}

float SmithG2Aniso(vec3 V, vec3 L, float ax, float ay) {
    return 1.0 / (1.0 + SmithLambdaAniso(V, ax, ay) + SmithLambdaAniso(L, ax, ay));
}

float SmithG2OverG1Aniso(vec3 V, vec3 L, float ax, float ay) {
    float lv = SmithLambdaAniso(V, ax, ay);
    return (1.0 + lv) / (1.0 + lv + SmithLambdaAniso(L, ax, ay));
}

// Cosine-weighted direction around N in the frame T, B.
vec3 CosineSample(vec3 N, vec3 T, vec3 B, float u1, float u2) {
    float r = sqrt(u1);
    float phi = 2.0 * kPtPi * u2;
    return normalize(T * (r * cos(phi)) + B * (r * sin(phi)) + N * sqrt(max(0.0, 1.0 - u1)));
}

// A direction uniform in the cone of half-angle acos(cosMax) around axis.
vec3 SampleSunCone(vec3 axis, float cosMax, vec3 T, vec3 B, float u1, float u2) {
    float cosTheta = 1.0 - u1 * (1.0 - cosMax);
    float sinTheta = sqrt(max(0.0, 1.0 - cosTheta * cosTheta));
    float phi = 2.0 * kPtPi * u2;
    return normalize(T * (sinTheta * cos(phi)) + B * (sinTheta * sin(phi)) + axis * cosTheta);
}

// Power heuristic.
float MisWeight(float a, float b) {
    float a2 = a * a;
    return a2 / max(a2 + b * b, 1e-12);
}

#endif
