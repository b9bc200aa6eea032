// Forward physically based shading of the scene pipeline. One of
// SCENE_FULL, SCENE_LITE or SCENE_CLASSIC selects the variant:
//   full    - bindless; cascaded, virtual or ray-traced sun shadows, clustered
//             and budgeted point lights with shadows, spot shadows, area
//             lights, lightmap / ray-traced / screen-probe / SH indirect
//             light, reflection probes or sky, emissive.
//   lite    - bindless low tier: four-tap cascades, at most four point and two
//             spot lights without shadows, lightmap or SH, sky specular.
//   classic - one base-colour texture, fixed metallic 0 / roughness 0.5,
//             every point and spot light, SH and sky only.

#include "scene_interface.glsl"

#if defined(SCENE_FULL) || defined(SCENE_LITE)
#define SCENE_BINDLESS 1
#endif

const float PI = 3.1415927;

#ifndef SCENE_SHADING_LIBRARY
layout(location = 0) in vec3 fragWorldPos;
layout(location = 1) in vec3 fragNormal;
layout(location = 2) in vec2 fragTexCoord;
layout(location = 3) in vec4 fragColor;
#ifdef SCENE_BINDLESS
layout(location = 4) flat in uint fragTextureSlot;
layout(location = 5) flat in float fragMetallic;
layout(location = 6) flat in float fragRoughness;
layout(location = 7) in vec2 fragLightmapUV;
layout(location = 8) flat in uint fragLightmapSlot;
layout(location = 9) flat in vec4 fragEmissive;
#endif
#endif

#ifdef SCENE_BINDLESS
layout(set = SCENE_SET_TEXTURES, binding = 0) uniform sampler2D uTextures[];
#else
layout(set = SCENE_SET_TEXTURES, binding = 0) uniform sampler2D baseColorTex;
#endif

struct PointLightData {
    vec4 positionAndRadius;
    vec4 colorAndIntensity;
    vec4 shadowParams;
};
struct SpotLightData {
    vec4 positionAndRange;
    vec4 directionAndInnerCone;
    vec4 colorAndIntensity;
    vec4 outerConeAndPad;
};
layout(std430, set = SCENE_SET_SCENE, binding = 1) readonly buffer PointLights { PointLightData pointLights[]; };
layout(std430, set = SCENE_SET_SCENE, binding = 4) readonly buffer SpotLights { SpotLightData spotLights[]; };
#ifdef SCENE_BINDLESS
struct AreaLightData {
    vec4 positionAndShape;
    vec4 rightAndWidth;
    vec4 upAndHeight;
    vec4 forwardAndRadius;
    vec4 colorAndIntensity;
    vec4 rangeFalloffTwoSided;
};
layout(std430, set = SCENE_SET_SCENE, binding = 5) readonly buffer AreaLights { AreaLightData areaLights[]; };
layout(std430, set = SCENE_SET_SCENE, binding = 6) readonly buffer ClusterRanges { uvec2 clusterRanges[]; };
layout(std430, set = SCENE_SET_SCENE, binding = 7) readonly buffer LightIndices { uint lightIndices[]; };
layout(std430, set = SCENE_SET_SCENE, binding = 8) readonly buffer ClusterActive { uint clusterActive[]; };
#endif

layout(set = SCENE_SET_SHADOW, binding = 0) uniform sampler2D shadowMap0;
layout(set = SCENE_SET_SHADOW, binding = 1) uniform sampler2D shadowMap1;
layout(set = SCENE_SET_SHADOW, binding = 2) uniform sampler2D shadowMap2;
layout(set = SCENE_SET_SHADOW, binding = 3) uniform sampler2D shadowMap3;
#ifdef SCENE_FULL
layout(set = SCENE_SET_SHADOW, binding = 4) uniform sampler2D vsmAtlas;
layout(set = SCENE_SET_SHADOW, binding = 5) uniform sampler2D uSpotShadowAtlas;
layout(set = SCENE_SET_SHADOW, binding = 6) uniform samplerCubeArray uPointShadowAtlas;
#endif

layout(set = SCENE_SET_SKY, binding = 0) uniform sampler2D uSkyViewLUT;
#ifdef SCENE_FULL
layout(set = SCENE_SET_SKY, binding = 1) uniform samplerCubeArray uReflectionProbes;
layout(set = SCENE_SET_SKY, binding = 2) uniform sampler2D uBRDFLUT;
layout(set = SCENE_SET_SKY, binding = 3) uniform sampler2D uAuroraIndirect;
layout(set = SCENE_SET_SKY, binding = 4) uniform sampler2D uRTAO;
layout(set = SCENE_SET_SKY, binding = 5) uniform sampler2D uRTReflections;
layout(set = SCENE_SET_SKY, binding = 6) uniform sampler2D uRTShadows;
layout(set = SCENE_SET_SKY, binding = 7) uniform sampler2D uRTGI;
#endif

#ifndef SCENE_SHADING_LIBRARY
layout(location = 0) out vec4 outColor;
#ifdef SCENE_BINDLESS
layout(location = 1) out vec4 outNormal;
#endif
#endif

// ---------------------------------------------------------------------------
// Lighting model

float DistributionGGX(float NdotH, float roughness) {
    float a = roughness * roughness;
    float a2 = a * a;
    float n = max(NdotH, 0.0);
    float d = n * n * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d);
}

float GeometrySchlick(float x, float roughness) {
    float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    return x / (x * (1.0 - k) + k);
}

vec3 Fresnel(float c, vec3 F0) {
    return F0 + (1.0 - F0) * pow(clamp(1.0 - c, 0.0, 1.0), 5.0);
}

vec3 FresnelRoughness(float c, vec3 F0, float roughness) {
    return F0 + (max(vec3(1.0 - roughness), F0) - F0) * pow(clamp(1.0 - c, 0.0, 1.0), 5.0);
}

// The direct term of one light (multiply by its radiance).
vec3 DirectTerm(vec3 N, vec3 V, vec3 L, vec3 albedo, float metallic, float roughness, vec3 F0) {
    vec3 H = normalize(V + L);
    float NdotV = max(dot(N, V), 0.0);
    float NdotL = max(dot(N, L), 0.0);
    vec3 F = Fresnel(max(dot(H, V), 0.0), F0);
    float D = DistributionGGX(dot(N, H), roughness);
    float G = GeometrySchlick(NdotV, roughness) * GeometrySchlick(NdotL, roughness);
    vec3 specular = D * G * F / (4.0 * NdotV * NdotL + 0.0001);
    vec3 kD = (1.0 - F) * (1.0 - metallic);
    return (kD * albedo / PI + specular) * NdotL;
}

vec3 SHIrradiance(vec3 n) {
    vec3 c0 = scene.shCoefficients[0].rgb;
    vec3 r = 0.886227 * c0 +
             1.023328 * (scene.shCoefficients[1].rgb * n.y + scene.shCoefficients[2].rgb * n.z +
                         scene.shCoefficients[3].rgb * n.x) +
             0.858086 * (scene.shCoefficients[4].rgb * n.x * n.y + scene.shCoefficients[5].rgb * n.y * n.z +
                         scene.shCoefficients[7].rgb * n.x * n.z) +
             0.247708 * scene.shCoefficients[6].rgb * (3.0 * n.z * n.z - 1.0) +
             0.429043 * scene.shCoefficients[8].rgb * (n.x * n.x - n.y * n.y);
    return max(r, vec3(0.0));
}

float Attenuation(float d, float range) {
    float a = 1.0 / (d * d + 1.0);
    if (range > 0.0) {
        float f = clamp(1.0 - d / range, 0.0, 1.0);
        a *= f * f;
    }
    return a;
}

vec3 SkyLookup(vec3 R) {
    float longitude = atan(R.z, R.x);
    if (longitude < 0.0) {
        longitude += 2.0 * PI;
    }
    float latitude = asin(clamp(R.y, -1.0, 1.0));
    return texture(uSkyViewLUT, vec2(longitude / (2.0 * PI), (latitude + 0.5 * PI) / PI)).rgb;
}

#ifdef SCENE_FULL
vec4 ScreenLookup(sampler2D image) {
    return texture(image, gl_FragCoord.xy / vec2(textureSize(image, 0)));
}
#endif

// ---------------------------------------------------------------------------
// Sun shadows

float CascadeDepth(int cascade, vec2 uv) {
    if (cascade == 0) return texture(shadowMap0, uv).r;
    if (cascade == 1) return texture(shadowMap1, uv).r;
    if (cascade == 2) return texture(shadowMap2, uv).r;
    return texture(shadowMap3, uv).r;
}

vec4 CascadeGather(int cascade, vec2 uv) {
    if (cascade == 0) return textureGather(shadowMap0, uv);
    if (cascade == 1) return textureGather(shadowMap1, uv);
    if (cascade == 2) return textureGather(shadowMap2, uv);
    return textureGather(shadowMap3, uv);
}

vec2 CascadeTexel(int cascade) {
    if (cascade == 0) return 1.0 / vec2(textureSize(shadowMap0, 0));
    if (cascade == 1) return 1.0 / vec2(textureSize(shadowMap1, 0));
    if (cascade == 2) return 1.0 / vec2(textureSize(shadowMap2, 0));
    return 1.0 / vec2(textureSize(shadowMap3, 0));
}

// Depth bias of a cascade, in its map's depth units. A fixed share of the
// normalised depth would be a fixed share of the cascade's depth range, and
// that range reaches hundreds of metres (a bias of about 1.4 m in the nearest
// cascade, 11 m in the farthest): the shadow of anything standing closer
// than that to its receiver, a crate on the ground, would vanish. What the
// bias must cover is the depth change across the filter's taps on a lit
// surface: the cascade's texel size in metres times the surface's slope
// towards the sun. It never exceeds the old fixed share.
const float kCascadeBiasTexels = 0.5;  // depth quantisation within a texel
const float kCascadeSlopeTexels = 1.0; // per unit of slope (tangent of the light's angle to the normal)
const float kCascadeMaxSlope = 10.0;
const float kCascadeBiasMax = 0.002;

// The same bias for any orthographic sun map: m is its matrix, texel one
// texel as a share of the map's width and height.
float OrthoShadowBias(mat4 m, vec2 texel, vec3 normal) {
    // The matrix is an orthographic projection of a rigid light view: the
    // lengths of its first three rows are the map units per metre along the
    // light's x, y and depth.
    float perMetreX = length(vec3(m[0][0], m[1][0], m[2][0]));
    float perMetreY = length(vec3(m[0][1], m[1][1], m[2][1]));
    float depthPerMetre = length(vec3(m[0][2], m[1][2], m[2][2]));
    // xy spans -1..1 over the map, so a texel is 2 x texel units wide.
    float texelMetres = max(2.0 * texel.x / max(perMetreX, 1e-6), 2.0 * texel.y / max(perMetreY, 1e-6));
    float cosine = clamp(dot(normalize(normal), normalize(scene.sunDirection)), 1e-3, 1.0);
    float slope = min(sqrt(1.0 - cosine * cosine) / cosine, kCascadeMaxSlope);
    float metres = texelMetres * (kCascadeBiasTexels + kCascadeSlopeTexels * slope);
    return min(metres * depthPerMetre, kCascadeBiasMax);
}

float CascadeBias(int cascade, vec2 texel, vec3 normal) {
    return OrthoShadowBias(scene.shadowMatrices[cascade], texel, normal);
}

// The splits are view depths in metres. With the engine's projection (third
// column (0, 0, a, 1)) clip w is the fragment's distance along the view
// direction, so no separate view matrix is needed.
int SelectCascade(vec3 worldPos) {
    vec4 clip = scene.viewProjection * vec4(worldPos, 1.0);
    float viewDepth = clip.w;
    int count = min(scene.shadowCascadeCount, 4);
    for (int i = 0; i < count; ++i) {
        if (scene.cascadeSplits[i] > viewDepth) {
            return i;
        }
    }
    return count - 1;
}

// Position in a light's clip space, xy remapped to 0..1.
vec3 ShadowCoord(mat4 lightMatrix, vec3 worldPos) {
    vec4 c = lightMatrix * vec4(worldPos, 1.0);
    vec3 p = c.xyz / c.w;
    p.xy = p.xy * 0.5 + 0.5;
    return p;
}

// Percentage-closer filtering of a shadow map: the share of a 3x3 box of
// depth comparisons, each tap one texel apart and bilinearly weighted between
// the four texels around it. Comparing at the taps alone (or comparing a
// depth the sampler interpolated) gives the same answer anywhere inside a
// texel, so a penumbra came out in flat runs as wide as a texel on screen,
// with a step between each; weighted by the position inside the texel the
// share varies smoothly. The nine weighted taps cover the 4x4 texels around
// the point, with weights (1 - f, 1, 1, f) along each axis: four gathers of
// 2x2 texels, each taken at the corner its four texels share (so no rounding
// can pick a neighbour).
struct ShadowFootprint {
    vec2 corner;  // map coordinate of the corner shared by the first 2x2 block
    vec2 f;       // the point's place between its nearest texel centres, 0..1
};

ShadowFootprint ShadowFootprintAt(vec2 uv, vec2 texel) {
    vec2 s = uv / texel - 0.5;
    vec2 base = floor(s);
    ShadowFootprint fp;
    fp.corner = base * texel;
    fp.f = s - base;
    return fp;
}

// A texel up to two away holds the receiver's own depth there, not at the
// point: on a surface sloped to the light the far taps would shadow it. Each
// texel is compared with the receiver's plane at that texel instead. The
// light's projection maps the plane to a plane, so two points of it a short
// step along the surface give its depth change per unit of map coordinate.
const float kReceiverPlaneStep = 0.1;  // metres along the surface
// A plane the light only grazes changes depth without bound across a texel;
// it is unlit anyway. The slope is held to this much depth per texel.
const float kReceiverPlaneMaxStep = 0.002;

vec2 ReceiverDepthSlope(mat4 lightMatrix, vec3 worldPos, vec3 normal, vec3 coord, vec2 texel) {
    vec3 n = normalize(normal);
    vec3 t = normalize(cross(n, abs(n.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
    vec3 b = cross(n, t);
    vec4 c1 = lightMatrix * vec4(worldPos + t * kReceiverPlaneStep, 1.0);
    vec4 c2 = lightMatrix * vec4(worldPos + b * kReceiverPlaneStep, 1.0);
    if (c1.w <= 0.0 || c2.w <= 0.0) {
        return vec2(0.0);  // behind a spot light: no plane to follow
    }
    vec3 d1 = vec3(c1.xy / c1.w * 0.5 + 0.5, c1.z / c1.w) - coord;
    vec3 d2 = vec3(c2.xy / c2.w * 0.5 + 0.5, c2.z / c2.w) - coord;
    float det = d1.x * d2.y - d1.y * d2.x;
    if (abs(det) <= 1e-4 * length(d1.xy) * length(d2.xy)) {
        return vec2(0.0);  // seen edge-on by the light
    }
    vec2 slope = vec2(d1.z * d2.y - d2.z * d1.y, d1.x * d2.z - d2.x * d1.z) / det;
    return clamp(slope * texel, vec2(-kReceiverPlaneMaxStep), vec2(kReceiverPlaneMaxStep));
}

// textureGather's order: (x0, y1), (x1, y1), (x1, y0), (x0, y0). The block's
// first texel is (i0, j0) texels from the nearest pair's first, the block's
// weights wx and wy.
float WeightedBlock(vec4 depths, float ref, vec2 slope, vec2 f, vec2 i0j0, vec2 wx, vec2 wy) {
    vec4 dx = vec4(i0j0.x, i0j0.x + 1.0, i0j0.x + 1.0, i0j0.x) - f.x;
    vec4 dy = vec4(i0j0.y + 1.0, i0j0.y + 1.0, i0j0.y, i0j0.y) - f.y;
    vec4 lit = step(ref + slope.x * dx + slope.y * dy, depths);
    return lit.w * wx.x * wy.x + lit.z * wx.y * wy.x + lit.x * wx.x * wy.y + lit.y * wx.y * wy.y;
}

// g00..g11: the gathers at the footprint's corner and 2 texels right, down
// and both; ref the receiver's depth at the point, slope its change per texel.
float FilteredShadow(vec4 g00, vec4 g10, vec4 g01, vec4 g11, float ref, vec2 slope, vec2 f) {
    vec2 lo = vec2(1.0) - f;  // weights of the texels before the nearest pair
    float lit = WeightedBlock(g00, ref, slope, f, vec2(-1.0, -1.0), vec2(lo.x, 1.0), vec2(lo.y, 1.0)) +
                WeightedBlock(g10, ref, slope, f, vec2(1.0, -1.0), vec2(1.0, f.x), vec2(lo.y, 1.0)) +
                WeightedBlock(g01, ref, slope, f, vec2(-1.0, 1.0), vec2(lo.x, 1.0), vec2(1.0, f.y)) +
                WeightedBlock(g11, ref, slope, f, vec2(1.0, 1.0), vec2(1.0, f.x), vec2(1.0, f.y));
    return lit / 9.0;
}

float CascadeShadow9(vec3 worldPos, vec3 normal) {
    if (scene.shadowCascadeCount <= 0) {
        return 1.0;
    }
    int cascade = SelectCascade(worldPos);
    vec3 c = ShadowCoord(scene.shadowMatrices[cascade], worldPos);
    if (c.z < 0.0 || c.z > 1.0) {
        return 1.0;
    }
    vec2 texel = CascadeTexel(cascade);
    float ref = c.z - CascadeBias(cascade, texel, normal);
    vec2 slope = ReceiverDepthSlope(scene.shadowMatrices[cascade], worldPos, normal, c, texel);
    ShadowFootprint fp = ShadowFootprintAt(c.xy, texel);
    return FilteredShadow(CascadeGather(cascade, fp.corner), CascadeGather(cascade, fp.corner + vec2(2.0, 0.0) * texel),
                          CascadeGather(cascade, fp.corner + vec2(0.0, 2.0) * texel),
                          CascadeGather(cascade, fp.corner + 2.0 * texel), ref, slope, fp.f);
}

#ifdef SCENE_LITE
float CascadeShadow4(vec3 worldPos, vec3 normal) {
    if (scene.shadowCascadeCount <= 0) {
        return 1.0;
    }
    int cascade = SelectCascade(worldPos);
    vec3 c = ShadowCoord(scene.shadowMatrices[cascade], worldPos);
    if (c.z < 0.0 || c.z > 1.0) {
        return 1.0;
    }
    vec2 texel = CascadeTexel(cascade);
    vec2 size = 1.0 / texel;
    vec2 s = c.xy * size - 0.5;
    vec2 f = fract(s);
    vec2 base = (floor(s) + 0.5) / size;
    float ref = c.z - CascadeBias(cascade, texel, normal);
    float s00 = ref <= CascadeDepth(cascade, base) ? 1.0 : 0.0;
    float s10 = ref <= CascadeDepth(cascade, base + vec2(texel.x, 0.0)) ? 1.0 : 0.0;
    float s01 = ref <= CascadeDepth(cascade, base + vec2(0.0, texel.y)) ? 1.0 : 0.0;
    float s11 = ref <= CascadeDepth(cascade, base + texel) ? 1.0 : 0.0;
    return mix(mix(s00, s10, f.x), mix(s01, s11, f.x), f.y);
}
#endif

#ifdef SCENE_FULL
// The levels share the cascades' bias rule. Their depth spans 800 m, so the
// fixed 0.002 of normalised depth this once used was 1.6 m along the sun
// ray, about 65 of level 0's 2.4 cm texels: every caster whose sun-facing
// side stood less than that above its receiver (the rock, a low crate) lost
// its shadow there. Scaled by the level's texel and the receiver's slope it
// is a few centimetres on open ground, enough for the filter's taps.
float VirtualShadow(vec3 worldPos, vec3 normal) {
    float d = distance(worldPos, scene.cameraPos);
    int level = 3;
    for (int i = 0; i < 4; ++i) {
        if (d < scene.vsmLevelExtents[i]) {
            level = i;
            break;
        }
    }
    vec3 c = ShadowCoord(scene.vsmLevelMatrices[level], worldPos);
    if (c.z < 0.0 || c.z > 1.0 || any(lessThan(c.xy, vec2(0.0))) || any(greaterThan(c.xy, vec2(1.0)))) {
        return 1.0;
    }
    vec2 origin = vec2(float(level & 1) * 0.5, float(level >> 1) * 0.5);
    vec2 uv = origin + c.xy * 0.5;
    vec2 texel = 1.0 / vec2(textureSize(vsmAtlas, 0));
    // A level is half the atlas wide, so an atlas texel is twice its share
    // of the level.
    float ref = c.z - OrthoShadowBias(scene.vsmLevelMatrices[level], 2.0 * texel, normal);
    // The level's map coordinate is half the atlas's: per atlas texel the
    // plane changes by its change per level texel of half the size.
    vec2 slope = ReceiverDepthSlope(scene.vsmLevelMatrices[level], worldPos, normal, c, 2.0 * texel);
    ShadowFootprint fp = ShadowFootprintAt(uv, texel);
    return FilteredShadow(textureGather(vsmAtlas, fp.corner), textureGather(vsmAtlas, fp.corner + vec2(2.0, 0.0) * texel),
                          textureGather(vsmAtlas, fp.corner + vec2(0.0, 2.0) * texel),
                          textureGather(vsmAtlas, fp.corner + 2.0 * texel), ref, slope, fp.f);
}

float SunShadow(vec3 worldPos, vec3 normal) {
    if (scene.rtShadows.x > 0.5) {
        return ScreenLookup(uRTShadows).r;
    }
    if (scene.shadowCascadeCount <= 0) {
        return 1.0;
    }
    if (scene.vsmConfig.x > 0.5) {
        return VirtualShadow(worldPos, normal);
    }
    return CascadeShadow9(worldPos, normal);
}
#endif

// ---------------------------------------------------------------------------
// Point, spot and area lights

#ifdef SCENE_BINDLESS
// The fragment's light cluster; -1 when it lies outside the grid's tiles.
int FragmentCluster(vec3 worldPos) {
    vec4 p = scene.viewProjection * vec4(worldPos, 1.0);
    float depth = p.w;
    vec3 ndc = p.xyz / p.w;
    int tilesX = int(scene.clusterParams.x);
    int tilesY = int(scene.clusterParams.y);
    int slices = int(scene.clusterParams.z);
    int tileX = clamp(int((ndc.x * 0.5 + 0.5) * float(tilesX)), 0, tilesX - 1);
    int tileY = clamp(int((ndc.y * 0.5 + 0.5) * float(tilesY)), 0, tilesY - 1);
    float nearZ = scene.clusterDepth.x;
    float farZ = scene.clusterDepth.y;
    int slice;
    if (depth <= nearZ) {
        slice = 0;
    } else if (depth >= farZ) {
        slice = slices - 1;
    } else {
        slice = clamp(int(log(depth / nearZ) / log(farZ / nearZ) * float(slices)), 0, slices - 1);
    }
    return (slice * tilesY + tileY) * tilesX + tileX;
}

bool ClusterIsActive(int cluster) {
    return (clusterActive[uint(cluster) / 32u] & (1u << (uint(cluster) % 32u))) != 0u;
}
#endif

vec3 PointLightTerm(uint index, vec3 worldPos, vec3 N, vec3 V, vec3 albedo, float metallic, float roughness,
                    vec3 F0, bool shadows) {
    PointLightData light = pointLights[index];
    vec3 toLight = light.positionAndRadius.xyz - worldPos;
    float d = length(toLight);
    vec3 L = toLight / max(d, 0.0001);
    float radius = light.positionAndRadius.w;
    float attenuation = Attenuation(d, radius);
#ifdef SCENE_FULL
    float slot = light.shadowParams.x;
    if (shadows && slot >= 0.0 && radius > 0.0 && d < radius) {
        vec3 fromLight = worldPos - light.positionAndRadius.xyz;
        float value = texture(uPointShadowAtlas, vec4(fromLight, slot)).r;
        // The stored depth, made linear, is a distance along the cube face's
        // axis; compare it with the fragment's distance along that same axis
        // (not the straight-line distance, which is longer off the axis).
        float linearDepth = 0.1 * radius / (radius - value * (radius - 0.1));
        vec3 a = abs(fromLight);
        float axisDistance = max(a.x, max(a.y, a.z));
        if (axisDistance - 0.05 > linearDepth) {
            attenuation = 0.0;
        }
    }
#endif
    return DirectTerm(N, V, L, albedo, metallic, roughness, F0) * light.colorAndIntensity.rgb *
           light.colorAndIntensity.a * attenuation;
}

// A spot shadow map's depth (near 0.1, far the light's range) as the
// distance along the light's axis.
float SpotLinearDepth(float depth, float range) {
    return 0.1 * range / (range - depth * (range - 0.1));
}

// Its inverse: the stored depth of a distance along the axis (below the near
// plane it is negative, which every stored depth passes).
float SpotStoredDepth(float linearDepth, float range) {
    return (range - 0.1 * range / max(linearDepth, 1e-4)) / (range - 0.1);
}

vec3 SpotLightTerm(uint index, vec3 worldPos, vec3 N, vec3 V, vec3 albedo, float metallic, float roughness,
                   vec3 F0, bool shadows) {
    SpotLightData light = spotLights[index];
    vec3 toLight = light.positionAndRange.xyz - worldPos;
    float d = length(toLight);
    vec3 L = toLight / max(d, 0.0001);
    float attenuation = Attenuation(d, light.positionAndRange.w);
    attenuation *= smoothstep(light.outerConeAndPad.x, light.directionAndInnerCone.w,
                              dot(-L, light.directionAndInnerCone.xyz));
#ifdef SCENE_FULL
    int slot = int(light.outerConeAndPad.y);
    if (shadows && light.outerConeAndPad.y >= 0.0 && slot < scene.spotShadowCount) {
        vec4 c = scene.spotShadowMatrices[slot] * vec4(worldPos, 1.0);
        if (c.w > 0.0) {
            vec3 ndc = c.xyz / c.w;
            if (abs(ndc.x) <= 1.0 && abs(ndc.y) <= 1.0 && ndc.z >= 0.0 && ndc.z <= 1.0) {
                vec2 uv = ((ndc.xy * 0.5 + 0.5) + vec2(float(slot & 3), float(slot >> 2))) * 0.25;
                // Compared as distances along the light's axis with a bias in
                // metres: a fixed bias in stored depth would grow with the
                // square of the distance (about a metre at 8 m with the 0.1 m
                // near plane) and lift the shadow off its caster.
                // The filter compares stored depths, so the biased distance
                // goes back to one (the mapping only grows with distance).
                float range = light.positionAndRange.w;
                float ref = SpotStoredDepth(SpotLinearDepth(ndc.z, range) - 0.05, range);
                vec2 texel = 1.0 / vec2(textureSize(uSpotShadowAtlas, 0));
                // A slot is a quarter of the atlas wide.
                vec2 slope = ReceiverDepthSlope(scene.spotShadowMatrices[slot], worldPos, N,
                                                vec3(ndc.xy * 0.5 + 0.5, ndc.z), 4.0 * texel);
                ShadowFootprint fp = ShadowFootprintAt(uv, texel);
                attenuation *= FilteredShadow(textureGather(uSpotShadowAtlas, fp.corner),
                                              textureGather(uSpotShadowAtlas, fp.corner + vec2(2.0, 0.0) * texel),
                                              textureGather(uSpotShadowAtlas, fp.corner + vec2(0.0, 2.0) * texel),
                                              textureGather(uSpotShadowAtlas, fp.corner + 2.0 * texel), ref, slope,
                                              fp.f);
            }
        }
    }
#endif
    return DirectTerm(N, V, L, albedo, metallic, roughness, F0) * light.colorAndIntensity.rgb *
           light.colorAndIntensity.a * attenuation;
}

#ifdef SCENE_FULL
vec3 AreaLightTerm(uint index, vec3 worldPos, vec3 N, vec3 V, vec3 albedo, float metallic, float roughness,
                   vec3 F0) {
    AreaLightData light = areaLights[index];
    vec3 centre = light.positionAndShape.xyz;
    int shape = int(light.positionAndShape.w + 0.5);
    vec3 right = light.rightAndWidth.xyz;
    vec3 up = light.upAndHeight.xyz;
    vec3 front = light.forwardAndRadius.xyz;
    float width = light.rightAndWidth.w;
    float height = light.upAndHeight.w;
    float radius = light.forwardAndRadius.w;
    bool twoSided = light.rangeFalloffTwoSided.z > 0.5;
    vec3 t = worldPos - centre;
    if (!twoSided && (shape == 0 || shape == 1) && dot(t, front) < 0.0) {
        return vec3(0.0);
    }
    vec3 q = centre;
    if (shape == 0) {
        q = centre + right * clamp(dot(t, right), -0.5 * width, 0.5 * width) +
            up * clamp(dot(t, up), -0.5 * height, 0.5 * height);
    } else if (shape == 1) {
        vec3 e = t - front * dot(t, front);
        float e2 = dot(e, e);
        if (e2 > height * height && e2 > 1e-10) {
            e = e * height / sqrt(e2);
        }
        q = centre + e;
    } else if (shape == 2) {
        float t2 = dot(t, t);
        q = (t2 > radius * radius && t2 > 1e-10) ? centre + t * radius / sqrt(t2) : worldPos;
    } else if (shape == 3) {
        q = centre + right * clamp(dot(t, right), -0.5 * width, 0.5 * width);
    }
    vec3 toLight = q - worldPos;
    float d = length(toLight);
    if (d < 0.0001) {
        return vec3(0.0);
    }
    vec3 L = toLight / d;
    float attenuation = Attenuation(d, light.rangeFalloffTwoSided.x);
    return DirectTerm(N, V, L, albedo, metallic, roughness, F0) * light.colorAndIntensity.rgb *
           light.colorAndIntensity.a * attenuation;
}
#endif

// ---------------------------------------------------------------------------
// The lights and the indirect terms, shared with the meshlet resolve.

// Steps 4 to 6: the point, spot and area lights of the fragment.
vec3 LocalLights(vec3 fragWorldPos, vec3 N, vec3 V, vec3 albedo, float metallic, float roughness, vec3 F0) {
    vec3 Lo = vec3(0.0);
    // 4. Point lights.
#ifdef SCENE_BINDLESS
#ifdef SCENE_FULL
    const uint kPointLimit = 0xFFFFFFFFu;
    const bool kFullPointLights = true;  // stochastic budget and point shadows
#else
    const uint kPointLimit = 4u;
    const bool kFullPointLights = false;
#endif
    if (scene.clusterParams.w > 0.5) {
        int cluster = FragmentCluster(fragWorldPos);
        if (ClusterIsActive(cluster)) {
            uvec2 range = clusterRanges[cluster];
            uint first = range.x;
            uint count = range.y;
            uint budget = uint(max(scene.clusterStochastic.x, 0.0));
            if (kFullPointLights && budget > 0u && count > budget) {
                float weight = float(count) / float(budget);
                uint seed = uint(gl_FragCoord.x) * 1973u + uint(gl_FragCoord.y) * 9277u + uint(scene.clusterStochastic.y);
                for (uint k = 0u; k < budget; ++k) {
                    uint mixed = seed * 2654435761u + k * 1597334677u;
                    float u = float(bitfieldReverse(mixed)) * (1.0 / 4294967296.0);
                    uint pick = uint(u * float(count)) % count;
                    Lo += PointLightTerm(lightIndices[first + pick], fragWorldPos, N, V, albedo, metallic, roughness,
                                         F0, true) * weight;
                }
            } else {
                uint n = min(count, kPointLimit);
                for (uint i = 0u; i < n; ++i) {
                    Lo += PointLightTerm(lightIndices[first + i], fragWorldPos, N, V, albedo, metallic, roughness, F0,
                                         kFullPointLights);
                }
            }
        }
    } else {
        uint n = min(uint(max(scene.pointLightCount, 0)), kPointLimit);
        for (uint i = 0u; i < n; ++i) {
            Lo += PointLightTerm(i, fragWorldPos, N, V, albedo, metallic, roughness, F0, kFullPointLights);
        }
    }
#else
    for (int i = 0; i < scene.pointLightCount; ++i) {
        Lo += PointLightTerm(uint(i), fragWorldPos, N, V, albedo, metallic, roughness, F0, false);
    }
#endif

    // 5. Spot lights.
#if defined(SCENE_LITE)
    int spotCount = min(scene.spotLightCount, 2);
#else
    int spotCount = scene.spotLightCount;
#endif
    for (int i = 0; i < spotCount; ++i) {
#ifdef SCENE_FULL
        Lo += SpotLightTerm(uint(i), fragWorldPos, N, V, albedo, metallic, roughness, F0, true);
#else
        Lo += SpotLightTerm(uint(i), fragWorldPos, N, V, albedo, metallic, roughness, F0, false);
#endif
    }

    // 6. Area lights.
#ifdef SCENE_FULL
    for (int i = 0; i < scene.areaLightCount; ++i) {
        Lo += AreaLightTerm(uint(i), fragWorldPos, N, V, albedo, metallic, roughness, F0);
    }
#endif
    return Lo;
}

#ifdef SCENE_FULL
// Step 7 without a lightmap: ray-traced GI, else screen-probe light, else
// the spherical harmonics.
vec3 UnmappedIndirectDiffuse(vec3 N, vec3 kD, vec3 albedo) {
    if (scene.rtGI.x > 0.5) {
        return kD * scene.rtGI.y * ScreenLookup(uRTGI).rgb * albedo;
    } else if (scene.auroraIndirect.x > 0.5) {
        // The probes hold the mean radiance over the hemisphere, the
        // irradiance over pi already: albedo times it is the Lambertian
        // outgoing light, as the harmonics' term below. It stands in for
        // that term (the probes' misses are the same sky), not beside it.
        return kD * scene.auroraIndirect.y * ScreenLookup(uAuroraIndirect).rgb * albedo;
    }
    return kD * SHIrradiance(N) * albedo;
}

// Step 8: the specular environment light along the reflected ray R.
vec3 SpecularEnvironment(vec3 fragWorldPos, vec3 R, float NoV, float roughness, vec3 F0, vec3 Fenv) {
    vec3 specular;
    vec3 environment;
    bool prefiltered = false;
    if (scene.reflectionProbeMode.x > 0.5) {
        int n = max(1, int(scene.reflectionProbeMode.z + 0.5));
        n = min(n, 4);
        float maxMip = max(scene.reflectionProbeMode.y, 0.0);
        float lod = clamp(roughness * maxMip, 0.0, maxMip);
        vec3 sum = vec3(0.0);
        float total = 0.0;
        int nearest = 0;
        float nearestDistance2 = 3.4e38;
        for (int i = 0; i < n; ++i) {
            vec4 probe = scene.reflectionProbePositions[i];
            vec3 delta = fragWorldPos - probe.xyz;
            float d2 = dot(delta, delta);
            if (d2 < nearestDistance2) {
                nearestDistance2 = d2;
                nearest = i;
            }
            float w = smoothstep(0.0, 1.0, 1.0 - sqrt(d2) / max(probe.w, 0.0001));
            if (w > 0.0) {
                sum += w * textureLod(uReflectionProbes, vec4(R, float(i)), lod).rgb;
                total += w;
            }
        }
        environment = total > 0.0001 ? sum / total
                                     : textureLod(uReflectionProbes, vec4(R, float(nearest)), lod).rgb;
        prefiltered = true;
    } else {
        environment = SkyLookup(R);
    }
    if (scene.rtReflections.x > 0.5) {
        environment = ScreenLookup(uRTReflections).rgb * scene.rtReflections.y;
        prefiltered = false;
    }
    environment += scene.iblSpecular.rgb * scene.iblSpecular.w;
    if (prefiltered) {
        vec2 brdf = texture(uBRDFLUT, vec2(NoV, roughness)).rg;
        specular = environment * (F0 * brdf.x + brdf.y);
    } else {
        specular = environment * Fenv * (1.0 - roughness * roughness);
    }
    return specular;
}
#endif

#ifndef SCENE_SHADING_LIBRARY
// ---------------------------------------------------------------------------

void main() {
    // 1. Material.
#ifdef SCENE_BINDLESS
    vec4 texel = texture(uTextures[nonuniformEXT(fragTextureSlot)], fragTexCoord);
    float metallic = clamp(fragMetallic, 0.0, 1.0);
    float roughness = clamp(fragRoughness, 0.04, 1.0);
#else
    vec4 texel = texture(baseColorTex, fragTexCoord);
    float metallic = 0.0;
    float roughness = 0.5;
#endif
    vec3 albedo = texel.rgb * fragColor.rgb;
    vec3 N = normalize(fragNormal);
    vec3 V = normalize(scene.cameraPos - fragWorldPos);
    vec3 F0 = mix(vec3(0.04), albedo, metallic);

    // 2-3. Sun.
#if defined(SCENE_FULL)
    float sunShadow = SunShadow(fragWorldPos, N);
#elif defined(SCENE_LITE)
    float sunShadow = CascadeShadow4(fragWorldPos, N);
#else
    float sunShadow = CascadeShadow9(fragWorldPos, N);
#endif
    vec3 Lo = DirectTerm(N, V, normalize(scene.sunDirection), albedo, metallic, roughness, F0) * scene.sunColor *
              scene.sunIntensity * sunShadow;

    // 4-6. Point, spot and area lights.
    Lo += LocalLights(fragWorldPos, N, V, albedo, metallic, roughness, F0);

    // 7. Indirect diffuse.
    float NoV = max(dot(N, V), 0.0);
    vec3 Fenv = FresnelRoughness(NoV, F0, roughness);
    vec3 kD = (1.0 - Fenv) * (1.0 - metallic);
    vec3 diffuse;
#ifdef SCENE_BINDLESS
    if (fragLightmapSlot != 0xFFFFFFFFu) {
        diffuse = kD * texture(uTextures[nonuniformEXT(fragLightmapSlot)], fragLightmapUV).rgb * albedo;
    }
#ifdef SCENE_FULL
    else {
        diffuse = UnmappedIndirectDiffuse(N, kD, albedo);
    }
#else
    else {
        diffuse = kD * SHIrradiance(N) * albedo;
    }
#endif
#else
    diffuse = kD * SHIrradiance(N) * albedo;
#endif
#ifdef SCENE_FULL
    diffuse *= ScreenLookup(uRTAO).r;
#endif

    // 8. Specular environment.
    vec3 R = reflect(-V, N);
    R = length(R) > 0.00001 ? normalize(R) : vec3(0.0, 1.0, 0.0);
    vec3 specular;
#ifdef SCENE_FULL
    specular = SpecularEnvironment(fragWorldPos, R, NoV, roughness, F0, Fenv);
#elif defined(SCENE_LITE)
    vec3 environment = SkyLookup(R) + scene.iblSpecular.rgb * scene.iblSpecular.w;
    specular = environment * Fenv * (1.0 - roughness * roughness);
#else
    vec3 environment = SkyLookup(R) + scene.iblSpecular.rgb * scene.iblSpecular.w;
    specular = environment * Fenv * (1.0 - 0.25);
#endif

    // 9. Outputs.
#if defined(SCENE_FULL)
    vec3 color = diffuse + specular + albedo * scene.meshAmbient.rgb * scene.meshAmbient.a + Lo + fragEmissive.rgb;
#elif defined(SCENE_LITE)
    vec3 color = diffuse + specular + albedo * scene.meshAmbient.rgb * scene.meshAmbient.a + Lo;
#else
    vec3 color = diffuse + specular + Lo;
#endif
    // Alpha carries 1 - the surface's reflectance at normal incidence (luma
    // of F0): the composite's reflections weigh what they add by it. A target
    // no material wrote (alpha 1) reflects like F0 = 0.
    outColor = vec4(color, 1.0 - dot(F0, vec3(0.2126, 0.7152, 0.0722)));
#ifdef SCENE_BINDLESS
    // w is the roughness for the ray-traced passes, which take w below 0.04
    // as "no surface". In 8 bits 0.04 would be stored as 10/255 and read back
    // below it, so the smoothest surfaces keep at least 11/255.
    outNormal = vec4(N * 0.5 + 0.5, clamp(roughness, 11.0 / 255.0, 1.0));
#endif
}
#endif
