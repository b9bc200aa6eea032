#version 460
#extension GL_GOOGLE_include_directive : require
// Screen probes: one thread per 16 x 16 pixel tile. A probe stands on the
// surface its tile centre shows (the last frame's depth: this pass runs
// before the scene pass) and traces sixteen cosine-weighted rays round that
// surface's normal through the global distance volume, so it gathers the
// light that reaches the surface: open sky above open ground, less beside a
// wall. A tile that shows no surface (sky, or no depth yet) traces from the
// camera round its view ray instead. A miss takes the sky in the ray's
// direction, a hit the surface cache's lit colour (or, where the cache has
// no colour for it or is switched off, the sky at the hit normal). The
// average is the mean radiance over the hemisphere (the irradiance over pi)
// and is blended into the probe's history.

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

// The field's gradient at p, or `fallback` where it has no direction (a
// flat stretch of the field, where normalising would give NaNs).
vec3 GlobalNormal(vec3 p, vec3 fallback) {
    const float e = 0.1;
    vec3 g = vec3(GlobalDistance(p + vec3(e, 0.0, 0.0)) - GlobalDistance(p - vec3(e, 0.0, 0.0)),
                  GlobalDistance(p + vec3(0.0, e, 0.0)) - GlobalDistance(p - vec3(0.0, e, 0.0)),
                  GlobalDistance(p + vec3(0.0, 0.0, e)) - GlobalDistance(p - vec3(0.0, 0.0, e)));
    float len = length(g);
    return len > 1e-6 ? g / len : fallback;
}

// How far a probe's rays start off its surface: clear of the volume's hit
// distance (0.05 m) and of the trilinear error of its quarter-metre voxels.
const float kSurfaceOffset = 0.15;
// Pixels between the tile centre and the depths its normal is taken from.
const int kNormalStep = 2;
// Rays per probe and dispatch: a 4 x 4 grid of strata over the cosine-
// weighted hemisphere, one jittered ray in each, so neighbouring probes on
// the same open floor see the same sky to well under a grey level.
const int kRaySide = 4;
const int kRays = kRaySide * kRaySide;
// Steps that move a start found inside the field out of it.
const int kClearSteps = 8;
// The most radiance one ray may bring (a half-float's overflow or a stray
// texel must not blow a whole probe white; the lit scene stays far below).
const float kMaxRayRadiance = 64.0;

vec3 WorldAt(vec2 uv, float depth) {
    vec4 p = pc.invViewProj * vec4(uv * 2.0 - 1.0, depth, 1.0);
    return p.xyz / p.w;
}

bool IsSurfaceDepth(float depth) {
    return depth > 0.0 && depth < 1.0;
}

// The depth of one pixel and the point it shows. Depths are read at texel
// centres, each with its own pixel's position: a read on a texel boundary
// (a tile centre lies on one) picks either side by rounding, and a depth
// placed half a pixel from where it was drawn tilts the normal made from it
// by a different amount on each row of probes.
float DepthAt(ivec2 pixel) {
    ivec2 size = textureSize(sceneDepth, 0);
    if (any(lessThan(pixel, ivec2(0))) || any(greaterThanEqual(pixel, size))) {
        return 1.0;
    }
    return texelFetch(sceneDepth, pixel, 0).r;
}

vec3 WorldAtPixel(ivec2 pixel, float depth) {
    return WorldAt((vec2(pixel) + 0.5) / pc.screenSize.xy, depth);
}

// The surface normal at a tile's centre pixel from the depths beside it: on
// each axis the neighbour that continues the surface best (the nearer in
// depth), so an object's silhouette does not bend the normal of the floor
// behind it.
vec3 SurfaceNormal(ivec2 pixel, vec3 centre) {
    vec3 axes[2];
    for (int a = 0; a < 2; ++a) {
        ivec2 offset = a == 0 ? ivec2(kNormalStep, 0) : ivec2(0, kNormalStep);
        float dPlus = DepthAt(pixel + offset);
        float dMinus = DepthAt(pixel - offset);
        vec3 plus = IsSurfaceDepth(dPlus) ? WorldAtPixel(pixel + offset, dPlus) - centre : vec3(1e30);
        vec3 minus = IsSurfaceDepth(dMinus) ? centre - WorldAtPixel(pixel - offset, dMinus) : vec3(1e30);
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

bool IsFinite(vec3 v) {
    return !any(isnan(v)) && !any(isinf(v));
}

void main() {
    uvec2 probe = gl_GlobalInvocationID.xy;
    if (probe.x >= pc.probeDims.x || probe.y >= pc.probeDims.y) {
        return;
    }
    // The pixel the probe stands on: the one just past its tile's centre
    // (as the upsample takes it), read at its own centre.
    ivec2 pixel = ivec2(probe * pc.probeDims.z + pc.probeDims.z / 2u);
    vec2 uv = (vec2(pixel) + 0.5) / pc.screenSize.xy;
    vec2 clip = uv * 2.0 - 1.0;
    vec4 farPoint = pc.invViewProj * vec4(clip, 1.0, 1.0);
    vec3 origin = pc.cameraPos.xyz;
    vec3 forward = normalize(farPoint.xyz / farPoint.w - origin);
    float depth = DepthAt(pixel);
    if (IsSurfaceDepth(depth)) {
        vec3 surface = WorldAtPixel(pixel, depth);
        vec3 n = SurfaceNormal(pixel, surface);
        origin = surface + n * kSurfaceOffset;
        // The field's surface need not lie where the raster one does (a
        // baked mesh, trilinear reads): a start inside the field would make
        // every ray a hit at once, on the inside of a surface. Step out,
        // first along the normal, then down the field's own gradient (the
        // way out where the normal runs along a crease or into a foot).
        for (int k = 0; k < kClearSteps; ++k) {
            float clearance = GlobalDistance(origin);
            if (clearance >= 2.0 * kHitDistance) {
                break;
            }
            vec3 way = k < kClearSteps / 2 ? n : GlobalNormal(origin, n);
            origin += way * (2.0 * kHitDistance - clearance);
        }
        forward = n;
    }

    // One jitter of the strata per frame, shared by every probe: probes
    // that face alike (an open floor) trace the same directions and agree,
    // so the sampling error is no tile-to-tile grain but one small error of
    // the whole frame, which the history averages away over the frames.
    uint s = (pc.probeDims.w * 83492791u) ^ 2747636419u;
    vec3 up = abs(forward.y) >= 0.999 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    vec3 t = normalize(cross(up, forward));
    vec3 b = cross(forward, t);

    vec3 sum = vec3(0.0);
    int valid = 0;
    for (int i = 0; i < kRays; ++i) {
        float u = (float(i / kRaySide) + Rand01(s)) / float(kRaySide);
        float v = (float(i % kRaySide) + Rand01(s)) / float(kRaySide);
        float r = sqrt(u);
        float phi = 2.0 * PI * v;
        vec3 local = vec3(r * cos(phi), r * sin(phi), sqrt(max(0.0, 1.0 - u)));
        vec3 dir = normalize(t * local.x + b * local.y + forward * local.z);
        float tHit;
        vec3 radiance;
        if (TraceAuroraSDF(origin, dir, tHit)) {
            if (tHit <= 0.0) {
                continue;  // still inside a surface: this ray sees nothing of the scene
            }
            vec3 hit = origin + dir * tHit;
            vec3 n = GlobalNormal(hit, -dir);
            vec4 cached = pc.screenSize.w > 0.5 ? AuroraSurfaceCacheSample(hit, n) : vec4(0.0);
            radiance = cached.a > 0.5 ? cached.rgb : AuroraSkySample(n);
        } else {
            radiance = AuroraSkySample(dir);
        }
        if (!IsFinite(radiance)) {
            continue;
        }
        sum += min(max(radiance, vec3(0.0)), vec3(kMaxRayRadiance));
        ++valid;
    }
    vec3 previous = imageLoad(outProbeIrradiance, ivec2(probe)).rgb;
    bool haveHistory = pc.probeDims.w > 0u && IsFinite(previous);
    if (valid == 0) {
        // No ray saw anything this frame: the probe keeps what it had (or
        // the sky it faces, with no history), never black.
        vec3 kept = haveHistory ? previous : AuroraSkySample(forward);
        imageStore(outProbeIrradiance, ivec2(probe), vec4(kept, 1.0));
        return;
    }
    vec3 average = sum / float(valid);
    // A running mean over the first frames of an accumulation (each frame
    // counts alike), the exponential blend after that.
    float alpha = clamp(pc.screenSize.z, 0.0, 1.0);
    float weight = haveHistory ? max(alpha, 1.0 / float(pc.probeDims.w + 1u)) : 1.0;
    imageStore(outProbeIrradiance, ivec2(probe), vec4(mix(previous, average, weight), 1.0));
}
