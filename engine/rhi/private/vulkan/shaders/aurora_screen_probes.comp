#version 460
#extension GL_GOOGLE_include_directive : require
// Screen probes: one thread per 16 x 16 pixel tile. Eight cosine-weighted
// rays around the tile centre's view ray, all starting at the camera, are
// marched through the global distance volume; a miss takes the sky in the
// ray's direction, a hit the surface cache's lit colour (or the sky at the
// hit normal with the cache switched off). The average is blended into the
// probe's history.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba16f) uniform image2D outProbeIrradiance;
layout(set = 0, binding = 1) uniform sampler3D auroraGlobalSDF;
layout(set = 0, binding = 2) uniform sampler2D skyViewLUT;
layout(set = 0, binding = 3) uniform sampler2DArray auroraSurfaceCache;

struct AuroraEntity {
    mat4 invModel;
    uvec4 meshID;
};
layout(std430, set = 0, binding = 4) readonly buffer AuroraEntities {
    AuroraEntity auroraEntities[];
};

layout(push_constant) uniform PushData {
    vec4 cameraPos;
    mat4 invViewProj;
    uvec4 probeDims;   // grid width, height, tile pixels, frame counter
    vec4 screenSize;   // render width, height, blend weight, surface-cache flag
} pc;

#include "aurora_surface_cache_sample.glsl"

const float PI = 3.14159265358979;

uint Hash(uint v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

float Rand01(inout uint s) {
    s = Hash(s);
    return float(s) * (1.0 / 4294967296.0);
}

vec3 AuroraSkySample(vec3 d) {
    float longitude = atan(d.z, d.x);
    float latitude = asin(clamp(d.y, -1.0, 1.0));
    vec2 uv = vec2(longitude / (2.0 * PI) + 0.5, latitude / PI + 0.5);
    return textureLod(skyViewLUT, uv, 0.0).rgb;
}

float GlobalDistance(vec3 p) {
    return textureLod(auroraGlobalSDF, (p + 16.0) / 32.0, 0.0).r;
}

// March from `origin` along `dir` (unit) through the volume's ±16 m box;
// true with the hit distance in `tHit` when the surface is reached.
bool TraceAuroraSDF(vec3 origin, vec3 dir, out float tHit) {
    float t = 0.0;
    tHit = 0.0;
    for (int i = 0; i < 64; ++i) {
        vec3 p = origin + dir * t;
        if (any(lessThan(p, vec3(-16.0))) || any(greaterThan(p, vec3(16.0)))) {
            return false;
        }
        float d = GlobalDistance(p);
        if (d < 0.05) {
            tHit = t;
            return true;
        }
        t += max(d, 0.05);
        if (t > 64.0) {
            return false;
        }
    }
    return false;
}

vec3 GlobalNormal(vec3 p) {
    const float e = 0.1;
    vec3 g = vec3(GlobalDistance(p + vec3(e, 0.0, 0.0)) - GlobalDistance(p - vec3(e, 0.0, 0.0)),
                  GlobalDistance(p + vec3(0.0, e, 0.0)) - GlobalDistance(p - vec3(0.0, e, 0.0)),
                  GlobalDistance(p + vec3(0.0, 0.0, e)) - GlobalDistance(p - vec3(0.0, 0.0, e)));
    return normalize(g);
}

void main() {
    uvec2 probe = gl_GlobalInvocationID.xy;
    if (probe.x >= pc.probeDims.x || probe.y >= pc.probeDims.y) {
        return;
    }
    vec2 centre = (vec2(probe) + 0.5) * float(pc.probeDims.z);
    vec2 uv = centre / pc.screenSize.xy;
    vec2 clip = uv * 2.0 - 1.0;
    vec4 farPoint = pc.invViewProj * vec4(clip, 1.0, 1.0);
    vec3 origin = pc.cameraPos.xyz;
    vec3 forward = normalize(farPoint.xyz / farPoint.w - origin);

    uint s = (probe.x * 73856093u) ^ (probe.y * 19349663u) ^ (pc.probeDims.w * 83492791u) ^ 2747636419u;
    vec3 up = abs(forward.y) >= 0.999 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    vec3 t = normalize(cross(up, forward));
    vec3 b = cross(forward, t);

    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        float u = Rand01(s);
        float v = Rand01(s);
        float r = sqrt(u);
        float phi = 2.0 * PI * v;
        vec3 local = vec3(r * cos(phi), r * sin(phi), sqrt(max(0.0, 1.0 - u)));
        vec3 dir = normalize(t * local.x + b * local.y + forward * local.z);
        float tHit;
        if (TraceAuroraSDF(origin, dir, tHit)) {
            vec3 hit = origin + dir * tHit;
            vec3 n = GlobalNormal(hit);
            sum += pc.screenSize.w > 0.5 ? AuroraSurfaceCacheSample(hit, n) : AuroraSkySample(n);
        } else {
            sum += AuroraSkySample(dir);
        }
    }
    vec3 average = sum / 8.0;
    float weight = pc.probeDims.w == 0u ? 1.0 : clamp(pc.screenSize.z, 0.0, 1.0);
    vec3 previous = imageLoad(outProbeIrradiance, ivec2(probe)).rgb;
    imageStore(outProbeIrradiance, ivec2(probe), vec4(mix(previous, average, weight), 1.0));
}
