// The probe volume's shape and mappings, shared by the probe trace, the atlas
// blend, the relocation and the sampling pass (the C++ side mirrors them in
// ddgi_probe_grid.h).
#ifndef KAVO_DDGI_COMMON_GLSL
#define KAVO_DDGI_COMMON_GLSL

const uint kDDGIProbesX = 8u;
const uint kDDGIProbesY = 4u;
const uint kDDGIProbesZ = 8u;
const uint kDDGIRays = 64u;
const float kDDGIIrradianceInterior = 8.0;
const float kDDGIIrradianceTile = 10.0;
const float kDDGIDepthInterior = 16.0;
const float kDDGIDepthTile = 18.0;
const vec2 kDDGIIrradianceAtlas = vec2(320.0, 80.0);
const vec2 kDDGIDepthAtlas = vec2(576.0, 144.0);
const float kDDGITwoPi = 6.28318530717958647692;

uvec3 DDGIProbeCoords(uint index) {
    return uvec3(index % kDDGIProbesX, (index / kDDGIProbesX) % kDDGIProbesY, index / (kDDGIProbesX * kDDGIProbesY));
}

uint DDGIProbeIndex(uvec3 probe) {
    return probe.x + kDDGIProbesX * probe.y + kDDGIProbesX * kDDGIProbesY * probe.z;
}

// A zero component folds to the positive side: straight down must not land
// back on straight up.
vec2 DDGISignNotZero(vec2 v) {
    return vec2(v.x >= 0.0 ? 1.0 : -1.0, v.y >= 0.0 ? 1.0 : -1.0);
}

vec2 OctEncode(vec3 d) {
    vec3 n = d / (abs(d.x) + abs(d.y) + abs(d.z));
    vec2 e = n.xy;
    if (n.z < 0.0) {
        e = (1.0 - abs(n.yx)) * DDGISignNotZero(n.xy);
    }
    return e * 0.5 + 0.5;
}

vec3 OctDecode(vec2 uv) {
    vec2 e = uv * 2.0 - 1.0;
    vec3 n = vec3(e, 1.0 - abs(e.x) - abs(e.y));
    if (n.z < 0.0) {
        n.xy = (1.0 - abs(e.yx)) * DDGISignNotZero(e);
    }
    return normalize(n);
}

vec2 ProbeUV(uvec3 probe, vec3 direction, float interior, float tile, vec2 atlasSize) {
    vec2 corner = vec2(float(probe.x + kDDGIProbesX * probe.y), float(probe.z)) * tile;
    return (corner + 1.0 + OctEncode(direction) * interior) / atlasSize;
}

vec3 SphericalFibonacci(uint i, uint n) {
    float fi = float(i);
    float phi = kDDGITwoPi * fract(fi * 0.618034);
    float cosTheta = 1.0 - (2.0 * fi + 1.0) / float(n);
    float sinTheta = sqrt(max(0.0, 1.0 - cosTheta * cosTheta));
    return vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);
}

// Ray r of every probe this frame: the pattern turned by the frame's rotation.
vec3 DDGIRayDirection(mat4 rayRotation, uint r) {
    return normalize(mat3(rayRotation) * SphericalFibonacci(r, kDDGIRays));
}

#endif
