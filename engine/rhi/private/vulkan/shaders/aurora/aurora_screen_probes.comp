#version 460
#extension GL_GOOGLE_include_directive : require
// Screen probes: one thread per 16 x 16 pixel tile. A probe stands on the
// surface its tile centre shows (the last frame's depth: this pass runs
// before the scene pass) and traces eight cosine-weighted rays round that
// surface's normal through the global distance volume, so it gathers the
// light that reaches the surface: open sky above open ground, less beside a
// wall. A tile that shows no surface (sky, or no depth yet) traces from the
// camera round its view ray instead. A miss takes the sky in the ray's
// direction, a hit the surface cache's lit colour (or the sky at the hit
// normal with the cache switched off). The average is blended into the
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
layout(set = 0, binding = 5) uniform sampler2D sceneDepth;

layout(push_constant) uniform PushData {
    vec4 cameraPos;
    mat4 invViewProj;
    uvec4 probeDims;   // grid width, height, tile pixels, frame counter
    vec4 screenSize;   // render width, height, blend weight, surface-cache flag
} pc;

#include "aurora_surface_cache_sample.glsl"
#include "../common/sky_view_uv.glsl"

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

// The sky through the sky pass's own mapping, so a probe's sky light comes
// from the side of the sky it faces.
vec3 AuroraSkySample(vec3 d) {
    return textureLod(skyViewLUT, SkyViewUV(d), 0.0).rgb;
}

// Distance to the field's surface that counts as a hit.
const float kHitDistance = 0.05;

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
        if (d < kHitDistance) {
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

// How far a probe's rays start off its surface: clear of the volume's hit
// distance (0.05 m) and of the trilinear error of its quarter-metre voxels.
const float kSurfaceOffset = 0.15;
// Pixels between the tile centre and the depths its normal is taken from.
const float kNormalStep = 2.0;

vec3 WorldAt(vec2 uv, float depth) {
    vec4 p = pc.invViewProj * vec4(uv * 2.0 - 1.0, depth, 1.0);
    return p.xyz / p.w;
}

bool IsSurfaceDepth(float depth) {
    return depth > 0.0 && depth < 1.0;
}

// The surface normal at a tile centre from the depths beside it: on each
// axis the neighbour that continues the surface best (the nearer in depth),
// so an object's silhouette does not bend the normal of the floor behind it.
vec3 SurfaceNormal(vec2 uv, vec3 centre) {
    vec2 step = kNormalStep / pc.screenSize.xy;
    vec3 axes[2];
    for (int a = 0; a < 2; ++a) {
        vec2 offset = a == 0 ? vec2(step.x, 0.0) : vec2(0.0, step.y);
        float dPlus = textureLod(sceneDepth, uv + offset, 0.0).r;
        float dMinus = textureLod(sceneDepth, uv - offset, 0.0).r;
        vec3 plus = IsSurfaceDepth(dPlus) ? WorldAt(uv + offset, dPlus) - centre : vec3(1e30);
        vec3 minus = IsSurfaceDepth(dMinus) ? centre - WorldAt(uv - offset, dMinus) : vec3(1e30);
        axes[a] = dot(plus, plus) <= dot(minus, minus) ? plus : minus;
    }
    vec3 n = cross(axes[0], axes[1]);
    float len = length(n);
    if (!(len > 1e-12) || len > 1e20) {
        return normalize(pc.cameraPos.xyz - centre);
    }
    n /= len;
    return dot(n, pc.cameraPos.xyz - centre) < 0.0 ? -n : n;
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
    float depth = textureLod(sceneDepth, uv, 0.0).r;
    if (IsSurfaceDepth(depth)) {
        vec3 surface = WorldAt(uv, depth);
        vec3 n = SurfaceNormal(uv, surface);
        origin = surface + n * kSurfaceOffset;
        // The field's surface need not lie where the raster one does (a
        // baked mesh, trilinear reads): a start inside the field would make
        // every ray a hit at once. Step out along the normal until clear.
        for (int k = 0; k < 4; ++k) {
            float clearance = GlobalDistance(origin);
            if (clearance >= 2.0 * kHitDistance) {
                break;
            }
            origin += n * (2.0 * kHitDistance - clearance);
        }
        forward = n;
    }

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
