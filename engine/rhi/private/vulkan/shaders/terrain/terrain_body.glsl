// The terrain's fragment stage: albedo from the runtime virtual texture
// (TERRAIN_RVT) where a page covering the texel is resident, else the four
// splat layers (or, with no weights at all, height and slope); lit by the
// sun, the ambient term and the point and spot lights, without shadows. With
// TERRAIN_FEEDBACK it also writes the page it wants, as the feedback word of
// texture 0 at the level its footprint needs: resident or not, so the cache
// knows which pages are in use.

#include "terrain_interface.glsl"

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

layout(set = 0, binding = 0) uniform sampler2D splatMap;
layout(std430, set = 1, binding = 1) readonly buffer PointLights { PointLightData pointLights[]; };
layout(std430, set = 1, binding = 4) readonly buffer SpotLights { SpotLightData spotLights[]; };
#ifdef TERRAIN_RVT
layout(set = 2, binding = 0) uniform sampler2D rvtAtlas;
layout(set = 2, binding = 1) uniform sampler2D rvtPageTable;
#endif

layout(location = 0) in vec3 fragWorldPos;
layout(location = 1) in vec3 fragNormal;
layout(location = 2) in vec2 fragTexCoord;
layout(location = 3) in vec4 fragTerrainParams;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;
#ifdef TERRAIN_FEEDBACK
layout(location = 2) out vec4 outFeedback;
#endif

#include "terrain_material.glsl"

#ifdef TERRAIN_RVT
// The page of a level (0 the finest, pageTableDim pages wide; each level
// halves it) under the texture coordinates.
ivec2 RVT_Page(vec2 uv, int mip) {
    const int dim = max(int(pc.pageTableDim) >> mip, 1);
    return clamp(ivec2(uv * float(dim)), ivec2(0), ivec2(dim - 1));
}

// The level whose texels are about the pixel's size: a distant pixel covers
// many texels of the finest level and wants a coarser page, so the view
// needs a few hundred pages rather than one per metre of ground.
int RVT_WantedMip(vec2 uv) {
    const float pageTexels = float(textureSize(rvtAtlas, 0).x) / float(pc.atlasGridDim);
    const vec2 texel = uv * float(pc.pageTableDim) * pageTexels;
    const vec2 dx = dFdx(texel);
    const vec2 dy = dFdy(texel);
    const float footprint = max(max(dot(dx, dx), dot(dy, dy)), 1.0);
    return clamp(int(floor(0.5 * log2(footprint))), 0, findMSB(int(pc.pageTableDim)));
}

// True with the atlas colour when a page covering the texel is mapped (the
// table's entry names the finest resident one and its level) and the texel
// is opaque enough.
bool RVT_Sample(vec2 uv, out vec3 albedo) {
    albedo = vec3(0.0);
    const vec4 entry = texelFetch(rvtPageTable, RVT_Page(uv, 0), 0);
    if (entry.a < 0.5) {
        return false;
    }
    const int mip = int(entry.b * 255.0 + 0.5);
    const float pages = float(max(int(pc.pageTableDim) >> mip, 1));
    const vec2 atlasUv = (floor(entry.rg * 255.0 + 0.5) + fract(uv * pages)) / float(pc.atlasGridDim);
    const vec4 texel = textureLod(rvtAtlas, atlasUv, 0.0);
    albedo = texel.rgb;
    return texel.a >= 0.5;
}
#endif

vec3 SplatAlbedo(vec3 n) {
    vec3 blended;
    if (TerrainSplatBlend(texture(splatMap, fragTexCoord), blended)) {
        return blended;
    }
    const float height = fragWorldPos.y;
    const float slope = 1.0 - n.y;
    if (slope > 0.6) {
        return kRock;
    }
    if (height > 60.0) {
        return kSnow;
    }
    if (height > 30.0) {
        return mix(kGrass, kRock, (height - 30.0) / 30.0);
    }
    return mix(kDirt, kGrass, clamp(height / 30.0, 0.0, 1.0));
}

float DistanceFalloff(float d, float radius) {
    float attenuation = 1.0 / (d * d + 1.0);
    if (radius > 0.0) {
        const float edge = clamp(1.0 - d / radius, 0.0, 1.0);
        attenuation *= edge * edge;
    }
    return attenuation;
}

void main() {
    const vec3 n = normalize(fragNormal);
    vec3 albedo = vec3(0.0);
    bool hit = false;
#ifdef TERRAIN_RVT
    // Derivatives before any branch that differs between pixels.
    const int wantedMip = RVT_WantedMip(fragTexCoord);
    if (pc.useRVT != 0u) {
        hit = RVT_Sample(fragTexCoord, albedo);
    }
#endif
    if (!hit) {
        albedo = SplatAlbedo(n);
    }

    const vec3 v = normalize(scene.cameraPos - fragWorldPos);
    const vec3 l = normalize(scene.sunDirection);
    const vec3 h = normalize(l + v);
    vec3 color = albedo * scene.sunColor * scene.sunIntensity * max(dot(n, l), 0.0) +
                 albedo * scene.ambientColor.rgb * scene.ambientColor.a +
                 scene.sunColor * 0.1 * pow(max(dot(n, h), 0.0), 32.0);
    for (int i = 0; i < scene.pointLightCount; ++i) {
        const vec3 toLight = pointLights[i].positionAndRadius.xyz - fragWorldPos;
        const float d = length(toLight);
        const vec3 ls = d > 0.0 ? toLight / d : vec3(0.0, 1.0, 0.0);
        const float attenuation = DistanceFalloff(d, pointLights[i].positionAndRadius.w);
        color += albedo * pointLights[i].colorAndIntensity.rgb * pointLights[i].colorAndIntensity.a * attenuation *
                 max(dot(n, ls), 0.0);
    }
    for (int i = 0; i < scene.spotLightCount; ++i) {
        const vec3 toLight = spotLights[i].positionAndRange.xyz - fragWorldPos;
        const float d = length(toLight);
        const vec3 ls = d > 0.0 ? toLight / d : vec3(0.0, 1.0, 0.0);
        float attenuation = DistanceFalloff(d, spotLights[i].positionAndRange.w);
        const float cosOuter = spotLights[i].outerConeAndPad.x;
        const float cosInner = spotLights[i].directionAndInnerCone.w;
        attenuation *= smoothstep(cosOuter, cosInner, dot(-ls, spotLights[i].directionAndInnerCone.xyz));
        color += albedo * spotLights[i].colorAndIntensity.rgb * spotLights[i].colorAndIntensity.a * attenuation *
                 max(dot(n, ls), 0.0);
    }
    outColor = vec4(color, 1.0);
    outNormal = vec4(n * 0.5 + 0.5, 0.8);
#ifdef TERRAIN_FEEDBACK
    outFeedback = vec4(0.0);
#ifdef TERRAIN_RVT
    if (pc.useRVT != 0u) {
        const ivec2 page = RVT_Page(fragTexCoord, wantedMip);
        outFeedback = vec4(float(page.x) / 255.0, float(page.y) / 255.0, float(wantedMip * 16) / 255.0, 1.0);
    }
#endif
#endif
}
