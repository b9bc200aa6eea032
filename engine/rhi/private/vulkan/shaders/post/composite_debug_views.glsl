// The composite's debug insets and full-screen views: other effects' images
// shown in place of the frame. Included by composite_body.glsl.

#include "../meshlets/meshlet_hash_color.glsl"

bool StrictlyInside(vec2 uv, vec2 lo, vec2 hi) {
    return all(greaterThan(uv, lo)) && all(lessThan(uv, hi));
}

vec3 VsmInset(vec2 uv, vec3 color) {
    const vec2 lo = vec2(0.74);
    if (!StrictlyInside(uv, lo, vec2(0.99))) {
        return color;
    }
    vec2 local = (uv - lo) / 0.25;
    float g = clamp((texture(vsmAtlas, local).r - 0.45) / 0.55, 0.0, 1.0);
    return vec3(g);
}

// One of the first four mesh fields; constant indices, so no dynamic
// indexing of the sampler array is needed.
float MeshFieldSample(int k, vec3 p) {
    if (k == 0) return texture(auroraMeshSDFs[0], p).r;
    if (k == 1) return texture(auroraMeshSDFs[1], p).r;
    if (k == 2) return texture(auroraMeshSDFs[2], p).r;
    return texture(auroraMeshSDFs[3], p).r;
}

vec3 DistanceFieldInset(vec2 uv, vec3 color) {
    const vec2 lo = vec2(0.01, 0.74);
    if (!StrictlyInside(uv, lo, vec2(0.26, 0.99))) {
        return color;
    }
    vec2 local = (uv - lo) / 0.25;
    vec3 p = vec3(local.x, 0.5, 1.0 - local.y);
    int m = int(pc.auroraSDFVizMesh);
    float s;
    float far;
    float band;
    if (m == 5) {
        // The global field's slice is taken 1 m above the ground, which the
        // field holds: at its level the whole slice would be surface.
        s = texture(auroraGlobalSDF, vec3(p.x, 17.0 / 32.0, p.z)).r;
        far = 8.0;
        band = 0.25;
    } else {
        s = MeshFieldSample(m >= 1 && m <= 3 ? m - 1 : 3, p);
        far = 1.5;
        band = 0.04;
    }
    if (abs(s) < band) {
        return vec3(1.0);
    }
    if (s < 0.0) {
        return mix(vec3(0.0, 0.05, 0.4), vec3(0.4, 0.7, 1.0), clamp(1.0 + s / 0.5, 0.0, 1.0));
    }
    return mix(vec3(1.0, 0.5, 0.25), vec3(0.05, 0.0, 0.0), smoothstep(0.0, far, s));
}

// Each pixel in the hash colour of its raw visibility id, black where no
// meshlet covers it.
vec3 MeshletVisibilityColor(vec2 uv) {
    ivec2 size = textureSize(meshletVisibility, 0);
    ivec2 texel = clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
    uint v = texelFetch(meshletVisibility, texel, 0).r;
    if (v == 0u) {
        return vec3(0.0);
    }
    return MeshletHashColor(v);
}

// The surface cache's cards on a 6 x 4 grid, card i in row i / 6.
vec3 SurfaceCacheColor(vec2 uv) {
    vec2 g = uv * vec2(6.0, 4.0);
    float column = clamp(floor(g.x), 0.0, 5.0);
    float row = clamp(floor(g.y), 0.0, 3.0);
    return texture(auroraSurfaceCache, vec3(fract(g), row * 6.0 + column)).rgb;
}

float SampleGlobalSDF(vec3 p) {
    return texture(auroraGlobalSDF, (p + 16.0) / 32.0).r;
}

// Sphere tracing through the global field (a 32 m box round the origin);
// returns the hit distance, or a negative value for a miss.
float TraceAuroraSDF(vec3 origin, vec3 dir, float maxDistance) {
    float t = 0.0;
    for (int i = 0; i < 96; ++i) {
        vec3 p = origin + dir * t;
        if (any(lessThan(p, vec3(-16.0))) || any(greaterThan(p, vec3(16.0)))) {
            return -1.0;
        }
        float d = SampleGlobalSDF(p);
        if (d < 0.05) {
            return t;
        }
        t += max(d, 0.05);
        if (t > maxDistance) {
            return -1.0;
        }
    }
    return -1.0;
}

vec3 SDFGradient(vec3 p) {
    const float e = 0.1;
    vec3 g = vec3(SampleGlobalSDF(p + vec3(e, 0.0, 0.0)) - SampleGlobalSDF(p - vec3(e, 0.0, 0.0)),
                  SampleGlobalSDF(p + vec3(0.0, e, 0.0)) - SampleGlobalSDF(p - vec3(0.0, e, 0.0)),
                  SampleGlobalSDF(p + vec3(0.0, 0.0, e)) - SampleGlobalSDF(p - vec3(0.0, 0.0, e)));
    return normalize(g);
}

// The sky through the sky pass's own mapping (sky_view_uv.glsl, included by
// the composite's effects before this file).
vec3 AuroraSkySample(vec3 dir) {
    return texture(skyViewLUT, SkyViewUV(dir)).rgb;
}

vec3 DistanceFieldMarchColor(vec2 uv) {
    vec2 ndc = uv * 2.0 - 1.0;
    vec4 far = pc.auroraInvViewProj * vec4(ndc, 1.0, 1.0);
    far /= far.w;
    vec3 origin = pc.auroraCameraPos.xyz;
    vec3 dir = normalize(far.xyz - origin);
    float t = TraceAuroraSDF(origin, dir, 64.0);
    if (t < 0.0) {
        return AuroraSkySample(dir);
    }
    vec3 n = SDFGradient(origin + dir * t);
    vec3 top = AuroraSkySample(vec3(0.0, 1.0, 0.0));
    vec3 side = AuroraSkySample(vec3(n.x, 0.0, n.z));
    return mix(side, top, clamp(0.5 * n.y + 0.5, 0.0, 1.0)) * 0.8 + 0.05;
}
