// The path tracer's own lights: the point (or spherical, or spot) lights and
// the one-sided area quads of the light buffer, and the emissive triangles
// of the emissive buffer. One light of each kind is chosen once per path and
// reused at every vertex, so a vertex costs the same whatever the number of
// lights; the chosen light's value is scaled by the number it was chosen
// from. Included by the ray-generation shader after its buffers, the random
// numbers and MeshPatternMod.
#ifndef KAVO_PT_LIGHTS_GLSL
#define KAVO_PT_LIGHTS_GLSL

// The lights of this path.
struct PTPathLights {
    bool hasPoint;
    vec3 pointPos;       // on the light's sphere when its radius is positive
    vec3 pointRadiance;  // colour x intensity x point count
    vec4 spotAxisCos;    // axis (zero: omnidirectional), w cos of the outer angle
    float spotInnerCos;  // -2 without an inner cone
    bool hasArea;
    int area;            // index into uLights.areas
    float areaScale;     // the area count: the chosen quad stands for all of them
    float areaPdfScale;  // 1 / max(area count, 1)
    bool hasTriangle;
    int triangle;        // index into uEmissive.tris
    float triangleArea;  // the total emitting area
};
PTPathLights g_lights;

// Whether the last shading vertex estimated the emissive triangles: the
// emission that a later ray finds is then counted only with MIS.
bool g_emitterEstimated = false;

// A uniform point on the unit sphere.
vec3 SampleSphere(float u1, float u2) {
    float z = 1.0 - 2.0 * u1;
    float r = sqrt(max(0.0, 1.0 - z * z));
    float phi = 2.0 * kPtPi * u2;
    return vec3(r * cos(phi), r * sin(phi), z);
}

float EmissiveTotalArea() {
    return intBitsToFloat(uEmissive.emeta.z);
}

// The light choice of a path, drawing random numbers only for the kinds
// that exist.
void ChooseLights() {
    g_lights.hasPoint = false;
    g_lights.hasArea = false;
    g_lights.hasTriangle = false;
    g_emitterEstimated = false;

    int points = clamp(uLights.meta.x, 0, 8);
    if (points > 0) {
        int i = min(int(rngFloat() * float(points)), points - 1);
        PTLight light = uLights.lights[i];
        g_lights.hasPoint = true;
        g_lights.pointPos = light.posInt.xyz;
        if (light.colRad.w > 0.0) {
            g_lights.pointPos += SampleSphere(rngFloat(), rngFloat()) * light.colRad.w;
        }
        g_lights.pointRadiance = light.colRad.rgb * (light.posInt.w * float(points));
        g_lights.spotAxisCos = light.spotAxisCos;
        g_lights.spotInnerCos = light.spotInner.x;
    }

    int areas = clamp(uLights.meta.w, 0, 8);
    if (areas > 0) {
        g_lights.hasArea = true;
        g_lights.area = min(int(rngFloat() * float(areas)), areas - 1);
        g_lights.areaScale = float(areas);
        g_lights.areaPdfScale = 1.0 / float(max(areas, 1));
    }

    int triangles = clamp(uEmissive.emeta.x, 0, 256);
    float total = EmissiveTotalArea();
    if (triangles > 0 && total > 0.0) {
        // The first record whose running area is not below the target.
        float target = rngFloat() * total;
        int lo = 0;
        int hi = triangles - 1;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (uEmissive.tris[mid].cdf.x >= target) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        g_lights.hasTriangle = true;
        g_lights.triangle = lo;
        g_lights.triangleArea = total;
    }
}

// Shadow ray towards a point light or a point on an emitter at distance d:
// it stops just short of it, so the emitter's own geometry never occludes it.
float PointVisibility(vec3 origin, vec3 L, float d) {
    shadowVis = 0.0;
    traceRayEXT(topLevelAS, gl_RayFlagsOpaqueEXT | gl_RayFlagsTerminateOnFirstHitEXT |
                gl_RayFlagsSkipClosestHitShaderEXT, 0xFF, 0, 0, 1, origin, 0.001, L, max(d - 0.002, 0.001), 1);
    return shadowVis;
}

// The spot cone at the direction from the light to the lit point: 1 for an
// omnidirectional light; outside the outer cone 0; between the inner and
// the outer cone a smooth falloff (a hard edge without an inner cone).
float SpotAtten(vec3 fromLight) {
    vec3 axis = g_lights.spotAxisCos.xyz;
    if (dot(axis, axis) < 1e-8) {
        return 1.0;
    }
    float c = dot(normalize(axis), fromLight);
    float outerCos = g_lights.spotAxisCos.w;
    if (c < outerCos) {
        return 0.0;
    }
    float innerCos = g_lights.spotInnerCos;
    if (innerCos <= outerCos) {
        return 1.0;
    }
    return smoothstep(outerCos, innerCos, c);
}

// The chosen point light seen from X: the unit direction towards it, its
// distance, and the radiance it delivers to X before occlusion. False
// without a point light or when X lies on it.
bool PointLightArrival(vec3 X, out vec3 L, out float d, out vec3 radiance) {
    L = vec3(0.0, 1.0, 0.0);
    d = 0.0;
    radiance = vec3(0.0);
    if (!g_lights.hasPoint) {
        return false;
    }
    vec3 toLight = g_lights.pointPos - X;
    float d2 = dot(toLight, toLight);
    if (!(d2 > 1e-8)) {
        return false;
    }
    d = sqrt(d2);
    L = toLight / d;
    radiance = g_lights.pointRadiance / d2 * SpotAtten(-L);
    return true;
}

// The analytic quads along a ray segment: the nearest one hit from its
// emitting side with 0.001 < t < segment. On a hit, radiance is its colour
// x intensity and pdf the density with which next-event estimation would
// have picked that direction.
bool AreaLightHit(vec3 origin, vec3 direction, float segment, out vec3 radiance, out float pdf) {
    radiance = vec3(0.0);
    pdf = 0.0;
    int areas = clamp(uLights.meta.w, 0, 8);
    float nearest = segment;
    bool hit = false;
    for (int i = 0; i < areas; ++i) {
        PTAreaLight light = uLights.areas[i];
        vec3 N = light.a1.xyz;
        float denom = dot(direction, N);
        if (denom >= -1e-6) {
            continue;
        }
        float t = dot(light.a0.xyz - origin, N) / denom;
        if (!(t > 0.001 && t < nearest)) {
            continue;
        }
        vec3 T;
        vec3 B;
        OrthoBasis(N, T, B);
        vec3 local = origin + direction * t - light.a0.xyz;
        if (abs(dot(local, T)) > light.a1.w || abs(dot(local, B)) > light.a2.w) {
            continue;
        }
        nearest = t;
        hit = true;
        radiance = light.a2.rgb * light.a0.w;
        pdf = t * t / (-denom * 4.0 * light.a1.w * light.a2.w) * (1.0 / float(max(areas, 1)));
    }
    return hit;
}

// A uniform point of the chosen area quad seen from X: the direction towards
// it, its distance, the radiance it delivers through a unit solid angle
// (colour x intensity x count x cosL x area / d²) and the solid-angle density
// of the choice. False without an area light or from behind the quad.
bool AreaLightArrival(vec3 X, out vec3 L, out float d, out vec3 radiance, out float lightPdf) {
    L = vec3(0.0, 1.0, 0.0);
    d = 0.0;
    radiance = vec3(0.0);
    lightPdf = 0.0;
    if (!g_lights.hasArea) {
        return false;
    }
    PTAreaLight light = uLights.areas[g_lights.area];
    vec3 N = light.a1.xyz;
    vec3 T;
    vec3 B;
    OrthoBasis(N, T, B);
    float u = rngFloat() * 2.0 - 1.0;
    float v = rngFloat() * 2.0 - 1.0;
    vec3 Q = light.a0.xyz + T * (u * light.a1.w) + B * (v * light.a2.w);
    vec3 toLight = Q - X;
    float d2 = dot(toLight, toLight);
    if (!(d2 > 1e-8)) {
        return false;
    }
    d = sqrt(d2);
    L = toLight / d;
    float cosL = dot(N, -L);
    if (cosL <= 0.0) {
        return false;
    }
    float area = 4.0 * light.a1.w * light.a2.w;
    radiance = light.a2.rgb * (light.a0.w * g_lights.areaScale) * (cosL * area / d2);
    lightPdf = d2 / (cosL * area) * g_lights.areaPdfScale;
    return true;
}

// The emission of the chosen emissive triangle at uv: its colour times the
// pattern.
vec3 MeshEmitterLe(PTEmissiveTri tri, vec2 uv) {
    return vec3(tri.v0.w, tri.v1.w, tri.v2.w) * MeshPatternMod(uv);
}

// A uniform point of the chosen emissive triangle seen from X, as
// AreaLightArrival: radiance = Le x |cosL| x total area / d² and the
// solid-angle density of the choice.
bool TriangleLightArrival(vec3 X, out vec3 L, out float d, out vec3 radiance, out float lightPdf) {
    L = vec3(0.0, 1.0, 0.0);
    d = 0.0;
    radiance = vec3(0.0);
    lightPdf = 0.0;
    if (!g_lights.hasTriangle) {
        return false;
    }
    PTEmissiveTri tri = uEmissive.tris[g_lights.triangle];
    float b1 = rngFloat();
    float b2 = rngFloat();
    if (b1 + b2 > 1.0) {
        b1 = 1.0 - b1;
        b2 = 1.0 - b2;
    }
    vec3 e1 = tri.v1.xyz - tri.v0.xyz;
    vec3 e2 = tri.v2.xyz - tri.v0.xyz;
    vec3 Q = tri.v0.xyz + e1 * b1 + e2 * b2;
    vec2 uv0 = tri.uv01.xy;
    vec2 uv = uv0 + (tri.uv01.zw - uv0) * b1 + (tri.cdf.yz - uv0) * b2;
    vec3 toLight = Q - X;
    float d2 = dot(toLight, toLight);
    vec3 n = cross(e1, e2);
    if (!(d2 > 1e-8) || !(dot(n, n) > 0.0)) {
        return false;
    }
    d = sqrt(d2);
    L = toLight / d;
    float cosL = max(abs(dot(normalize(n), L)), 1e-4);
    radiance = MeshEmitterLe(tri, uv) * (cosL * g_lights.triangleArea / d2);
    lightPdf = d2 / (cosL * g_lights.triangleArea);
    return true;
}

// The density with which the emissive-triangle estimation picks the
// direction of a hit at distance t, seen at cosine cosHit.
float TriangleLightPdf(float t, float cosHit) {
    return t * t / (max(abs(cosHit), 1e-4) * EmissiveTotalArea());
}

#endif
