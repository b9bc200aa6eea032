#version 460
#extension GL_EXT_ray_tracing : require
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_GOOGLE_include_directive : require

// The path tracer's closest hit: the complete surface record of the hit
// triangle from its mesh slot's geometry and its instance's material.
#include "pt_common.glsl"

layout(location = 0) rayPayloadInEXT PTSurface surf;
hitAttributeEXT vec2 barycentrics;

layout(std430, set = 1, binding = 0) readonly buffer MeshIndices { uint indices[]; } meshIndices[];
layout(std430, set = 1, binding = 1) readonly buffer MeshNormals { vec4 normals[]; } meshNormals[];
layout(std430, set = 1, binding = 2) readonly buffer MeshUVs { vec2 uvs[]; } meshUVs[];
layout(std430, set = 1, binding = 3) readonly buffer MeshTangents { vec4 tangents[]; } meshTangents[];

layout(set = 2, binding = 0) uniform sampler2D uTextures[];

struct RTInstanceMaterial {
    vec4 baseColor;  // rgb, w clearcoat
    float metallic;
    float roughness;
    uint textureSlot;
    float transmission;
    vec4 emissive;  // rgb, w index of refraction
    vec4 extra;     // thin film, anisotropy, subsurface, hair
    vec4 extra2;    // cloth, eye, dispersion, w emissive texture slot
    vec4 extra3;    // x normal-map slot, y ORM slot
};
layout(std430, set = 3, binding = 0) readonly buffer InstanceMaterials { RTInstanceMaterial data[]; } materials;

vec4 SampleSlot(uint slot, vec2 uv) {
    return textureLod(uTextures[nonuniformEXT(slot)], uv, 0.0);
}

void main() {
    uint mesh = nonuniformEXT(uint(gl_InstanceCustomIndexEXT));
    uint base = uint(gl_PrimitiveID) * 3u;
    uint i0 = meshIndices[mesh].indices[base];
    uint i1 = meshIndices[mesh].indices[base + 1u];
    uint i2 = meshIndices[mesh].indices[base + 2u];
    vec3 w = vec3(1.0 - barycentrics.x - barycentrics.y, barycentrics.x, barycentrics.y);

    vec4 n0 = meshNormals[mesh].normals[i0];
    vec4 n1 = meshNormals[mesh].normals[i1];
    vec4 n2 = meshNormals[mesh].normals[i2];
    vec4 nObject = n0 * w.x + n1 * w.y + n2 * w.z;
    vec2 uv = meshUVs[mesh].uvs[i0] * w.x + meshUVs[mesh].uvs[i1] * w.y + meshUVs[mesh].uvs[i2] * w.z;
    vec3 tObject = meshTangents[mesh].tangents[i0].xyz * w.x + meshTangents[mesh].tangents[i1].xyz * w.y +
                   meshTangents[mesh].tangents[i2].xyz * w.z;

    // Normals go through the inverse transpose: transpose(world-to-object).
    vec3 N = normalize(transpose(mat3(gl_WorldToObjectEXT)) * nObject.xyz);
    bool front = dot(N, gl_WorldRayDirectionEXT) < 0.0;
    if (!front) {
        N = -N;
    }
    vec3 T = mat3(gl_ObjectToWorldEXT) * tObject;
    T = T - N * dot(N, T);
    float tLength = length(T);
    if (tLength > 1e-6) {
        T /= tLength;
    } else {
        vec3 a = abs(N.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
        T = normalize(cross(a, N));
    }

    RTInstanceMaterial m = materials.data[gl_InstanceID];
    vec3 albedo = SampleSlot(m.textureSlot, uv).rgb * m.baseColor.rgb * nObject.w;
    vec3 emissive = SampleSlot(uint(m.extra2.w), uv).rgb * m.emissive.rgb;

    uint normalSlot = uint(m.extra3.x);
    if (normalSlot != 0u) {
        vec3 t = SampleSlot(normalSlot, uv).xyz * 2.0 - 1.0;
        vec3 B = cross(N, T);
        vec3 mapped = T * t.x + B * t.y + N * t.z;
        float mappedLength = length(mapped);
        if (mappedLength > 1e-6) {
            N = mapped / mappedLength;
            T = normalize(T - N * dot(N, T) + vec3(1e-9));
        }
    }
    float metallic = m.metallic;
    float roughness = m.roughness;
    uint ormSlot = uint(m.extra3.y);
    if (ormSlot != 0u) {
        vec3 orm = SampleSlot(ormSlot, uv).rgb;
        metallic = clamp(metallic * orm.b, 0.0, 1.0);
        roughness = clamp(roughness * orm.g, 0.04, 1.0);
    }

    surf.position = gl_WorldRayOriginEXT + gl_WorldRayDirectionEXT * gl_HitTEXT;
    surf.hitT = gl_HitTEXT;
    surf.normal = N;
    surf.frontFace = front ? 1.0 : 0.0;
    surf.tangent = T;
    surf.metallic = metallic;
    surf.albedo = albedo;
    surf.roughness = roughness;
    surf.emissive = emissive;
    surf.ior = max(m.emissive.w, 1.01);
    surf.uv = uv;
    surf.clearcoat = clamp(m.baseColor.w, 0.0, 1.0);
    surf.thinFilm = max(m.extra.x, 0.0);
    surf.anisotropy = clamp(m.extra.y, 0.0, 1.0);
    surf.subsurface = max(m.extra.z, 0.0);
    surf.hair = max(m.extra.w, 0.0);
    surf.cloth = max(m.extra2.x, 0.0);
    surf.eye = max(m.extra2.y, 0.0);
    surf.dispersion = max(m.extra2.z, 0.0);
    surf.transmission = m.transmission;
    surf.pad = 0.0;
}
