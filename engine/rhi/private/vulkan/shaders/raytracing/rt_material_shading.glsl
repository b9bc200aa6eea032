// The surface a material-evaluating ray hit, shaded: what the shared
// closest-hit shader sums into its payload and what the diffuse-GI hit
// shader builds its bounce on. Include after
// `#extension GL_EXT_ray_tracing`, `GL_EXT_nonuniform_qualifier` and
// `GL_GOOGLE_include_directive`; the includer declares its own incoming
// payload and the hit attributes. Shadow rays use payload location 1.
#ifndef KAVO_RT_MATERIAL_SHADING_GLSL
#define KAVO_RT_MATERIAL_SHADING_GLSL

#include "rt_common.glsl"

layout(location = 1) rayPayloadEXT float shadowVis;

layout(set = 0, binding = 0) uniform accelerationStructureEXT topLevelAS;
layout(set = 0, binding = 4) uniform sampler2D skyViewLUT;

// Per mesh slot, indexed by the instance's custom index.
layout(set = 1, binding = 0, std430) readonly buffer MeshIndices { uint indices[]; } meshIndices[569];
layout(set = 1, binding = 1, std430) readonly buffer MeshNormals { vec4 normals[]; } meshNormals[569];
layout(set = 1, binding = 2, std430) readonly buffer MeshUVs { vec2 uvs[]; } meshUVs[569];

layout(set = 2, binding = 0) uniform sampler2D uTextures[];

struct RTInstanceMaterial {
    vec4 baseColor;     // w clearcoat
    float metallic;
    float roughness;
    uint textureSlot;   // bindless albedo
    float transmission;
    vec4 emissive;      // w index of refraction
    vec4 extra;
    vec4 extra2;
    vec4 extra3;
};
layout(set = 3, binding = 0, std430) readonly buffer InstanceMaterials { RTInstanceMaterial data[]; } materials;

layout(set = 4, binding = 1) uniform samplerCubeArray uReflectionProbes;
layout(set = 4, binding = 2) uniform sampler2D uBRDFLUT;

layout(push_constant) uniform PushData {
    RT_PUSH_HEAD
    vec4 sunDirection;             // towards the sun, unit length
    vec4 sunColor;                 // rgb, w intensity
    vec4 ambientColor;             // rgb, w strength
    vec4 reflectionProbeMode;      // x on, y highest mip, z count
    vec4 reflectionProbePositions[4];  // xyz position, w radius
} pc;

float DistributionGGX(float NdotH, float r) {
    float a = r * r;
    float a2 = a * a;
    float d = NdotH * NdotH * (a2 - 1.0) + 1.0;
    return a2 / (kRTPi * d * d);
}

float GeometrySchlickGGX(float x, float k) {
    return x / (x * (1.0 - k) + k);
}

float GeometrySmith(float NdotV, float NdotL, float r) {
    float k = (r + 1.0) * (r + 1.0) / 8.0;
    return GeometrySchlickGGX(NdotV, k) * GeometrySchlickGGX(NdotL, k);
}

vec3 FresnelSchlick(float cosTheta, vec3 F0) {
    return F0 + (1.0 - F0) * pow(clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);
}

vec3 FresnelSchlickRoughness(float cosTheta, vec3 F0, float r) {
    return F0 + (max(vec3(1.0 - r), F0) - F0) * pow(clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);
}

// The probes' prefiltered radiance along R at P: the smoothstep-weighted
// mean of the probes whose influence reaches P, else the nearest probe.
vec3 ProbeRadiance(vec3 P, vec3 R, float r) {
    int count = max(int(pc.reflectionProbeMode.z + 0.5), 1);
    float maxLod = max(pc.reflectionProbeMode.y, 0.0);
    float lod = clamp(r * maxLod, 0.0, maxLod);
    vec3 sum = vec3(0.0);
    float weightSum = 0.0;
    int nearest = 0;
    float nearestD2 = 3.4e38;
    for (int i = 0; i < count && i < 4; ++i) {
        vec4 probe = pc.reflectionProbePositions[i];
        vec3 d = P - probe.xyz;
        float d2 = dot(d, d);
        if (d2 < nearestD2) {
            nearestD2 = d2;
            nearest = i;
        }
        float radius = max(probe.w, 0.0001);
        float weight = smoothstep(0.0, 1.0, 1.0 - sqrt(d2) / radius);
        if (weight > 0.0) {
            sum += weight * textureLod(uReflectionProbes, vec4(R, float(i)), lod).rgb;
            weightSum += weight;
        }
    }
    if (weightSum > 0.0001) {
        return sum / weightSum;
    }
    return textureLod(uReflectionProbes, vec4(R, float(nearest)), lod).rgb;
}

struct RTSurface {
    vec3 N;            // world-space shading normal
    vec3 albedo;
    float metallic;
    vec3 hitPoint;     // on the surface, no offset
    vec3 direct;       // the sun through its shadow ray
    vec3 kDenv;        // the diffuse share left by the environment's Fresnel
    vec3 ambient;      // sky irradiance and the ambient colour
    vec3 specularEnv;  // the probes' or the sky's reflection
};

// Shades the hit with the triangle's barycentrics (b1, b2); traces the shadow
// ray towards the sun with miss index 1.
RTSurface ShadeRTSurface(vec2 hitBarycentrics) {
    RTSurface s;
    // 1-2. The triangle's vertices, interpolated.
    uint slot = gl_InstanceCustomIndexEXT;
    uint base = 3u * uint(gl_PrimitiveID);
    uint i0 = meshIndices[nonuniformEXT(slot)].indices[base];
    uint i1 = meshIndices[nonuniformEXT(slot)].indices[base + 1u];
    uint i2 = meshIndices[nonuniformEXT(slot)].indices[base + 2u];
    vec3 w = vec3(1.0 - hitBarycentrics.x - hitBarycentrics.y, hitBarycentrics.x, hitBarycentrics.y);
    vec3 localN = normalize(meshNormals[nonuniformEXT(slot)].normals[i0].xyz * w.x +
                            meshNormals[nonuniformEXT(slot)].normals[i1].xyz * w.y +
                            meshNormals[nonuniformEXT(slot)].normals[i2].xyz * w.z);
    vec2 uv = meshUVs[nonuniformEXT(slot)].uvs[i0] * w.x + meshUVs[nonuniformEXT(slot)].uvs[i1] * w.y +
              meshUVs[nonuniformEXT(slot)].uvs[i2] * w.z;
    // Normals go to world space through the inverse transpose.
    vec3 N = normalize(transpose(mat3(gl_WorldToObjectEXT)) * localN);

    // 3. The instance's material.
    RTInstanceMaterial mat = materials.data[gl_InstanceID];
    vec3 albedo = textureLod(uTextures[nonuniformEXT(mat.textureSlot)], uv, 0.0).rgb * mat.baseColor.rgb;
    float metallic = clamp(mat.metallic, 0.0, 1.0);
    float r = clamp(mat.roughness, 0.04, 1.0);

    // 4.
    vec3 V = normalize(-gl_WorldRayDirectionEXT);
    vec3 L = normalize(pc.sunDirection.xyz);
    vec3 F0 = mix(vec3(0.04), albedo, metallic);
    float NdotL = max(dot(N, L), 0.0);
    vec3 hitPoint = gl_WorldRayOriginEXT + gl_WorldRayDirectionEXT * gl_RayTmaxEXT;

    // 5. A surface facing away from the sun traces no shadow ray.
    float shadow = 1.0;
    if (NdotL > 0.0) {
        shadowVis = 0.0;
        traceRayEXT(topLevelAS, gl_RayFlagsOpaqueEXT | gl_RayFlagsTerminateOnFirstHitEXT |
                    gl_RayFlagsSkipClosestHitShaderEXT, 0xFF, 0, 0, 1, hitPoint + 0.001 * N, 0.0, L, 1000.0, 1);
        shadow = shadowVis;
    }

    // 6. The sun.
    vec3 H = normalize(V + L);
    float NdotV = max(dot(N, V), 0.0);
    float D = DistributionGGX(max(dot(N, H), 0.0), r);
    float G = GeometrySmith(NdotV, NdotL, r);
    vec3 F = FresnelSchlick(max(dot(H, V), 0.0), F0);
    vec3 specular = D * G * F / (4.0 * NdotV * NdotL + 0.0001);
    vec3 kD = (vec3(1.0) - F) * (1.0 - metallic);
    vec3 direct = (kD * albedo / kRTPi + specular) * pc.sunColor.rgb * pc.sunColor.w * NdotL * shadow;

    // 7. Ambient.
    vec3 Fenv = FresnelSchlickRoughness(NdotV, F0, r);
    vec3 kDenv = (vec3(1.0) - Fenv) * (1.0 - metallic);
    vec3 irradiance = 0.4 * SampleSky(skyViewLUT, N) + pc.ambientColor.rgb * pc.ambientColor.w;
    vec3 ambient = kDenv * irradiance * albedo;

    // 8. The environment's specular.
    vec3 Rhit = reflect(-V, N);
    vec3 specularEnv;
    if (pc.reflectionProbeMode.x > 0.5) {
        vec3 env = ProbeRadiance(hitPoint, Rhit, r);
        vec2 brdf = textureLod(uBRDFLUT, vec2(NdotV, r), 0.0).rg;
        specularEnv = env * (F0 * brdf.x + brdf.y);
    } else {
        specularEnv = SampleSky(skyViewLUT, Rhit) * Fenv * (1.0 - r * r);
    }

    s.N = N;
    s.albedo = albedo;
    s.metallic = metallic;
    s.hitPoint = hitPoint;
    s.direct = direct;
    s.kDenv = kDenv;
    s.ambient = ambient;
    s.specularEnv = specularEnv;
    return s;
}

#endif
