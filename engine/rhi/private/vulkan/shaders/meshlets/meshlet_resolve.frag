#version 460
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_nonuniform_qualifier : require

// Deferred shading of the meshlet path. The visibility pass left one id per
// pixel (meshlet, instance, triangle); this full-screen pass fetches that
// triangle from the mesh slot's meshlet buffers, reprojects it, finds the
// pixel centre's barycentrics and shades the surface with the instance's
// material and the full scene shader's lights. Depth is written so meshlet
// surfaces are tested against what the forward passes drew.

#define SCENE_FULL 1
#define SCENE_SHADING_LIBRARY 1
// Sets 0 and 1 are the resolve's own; the scene's sets follow.
#define SCENE_SET_SCENE 2
#define SCENE_SET_TEXTURES 3
#define SCENE_SET_SHADOW 4
#define SCENE_SET_SKY 5
#include "../scene/scene_shading.glsl"
#include "meshlet_desc.glsl"
#include "meshlet_resolve_math.glsl"

const uint kMeshSlots = 569u;

// Set 0: the meshlet buffers of every mesh slot, indexed by slot.
layout(std430, set = 0, binding = 0) readonly buffer PositionArray { vec4 v[]; } positions[kMeshSlots];
layout(std430, set = 0, binding = 1) readonly buffer MeshletArray { GPUMeshletDesc v[]; } meshlets[kMeshSlots];
layout(std430, set = 0, binding = 2) readonly buffer VertIndexArray { uint v[]; } vertIndices[kMeshSlots];
layout(std430, set = 0, binding = 3) readonly buffer PrimArray { uint v[]; } primPacked[kMeshSlots];
layout(std430, set = 0, binding = 4) readonly buffer UVArray { vec2 v[]; } uvs[kMeshSlots];
layout(std430, set = 0, binding = 5) readonly buffer NormalArray { vec4 v[]; } normals[kMeshSlots];
layout(std430, set = 0, binding = 6) readonly buffer TangentArray { vec4 v[]; } tangents[kMeshSlots];
layout(std430, set = 0, binding = 7) readonly buffer ColorArray { vec4 v[]; } vcolors[kMeshSlots];

struct GPUMeshletInstance {
    mat4 model;
    uint meshID;
    float metallic;
    float roughness;
    uint textureSlot;
    vec4 baseColor;     // rgb; w parallax scale
    vec4 extra;         // transmission, emissive slot, normal slot, ORM slot
    vec4 emissive;      // rgb; w height slot
    vec4 detail;        // detail normal slot, tiling, fade start, fade end
    vec4 uvTransform;   // scale xy, offset zw
    vec4 uvTransform2;  // rotation, detail albedo slot, triplanar scale, sharpness
    vec4 detail2;       // AO slot, detail roughness slot, layer slot, layer blend
};

// Set 1: the visibility ids and the frame's instance records.
layout(set = 1, binding = 0) uniform usampler2D visibilityID;
layout(std430, set = 1, binding = 1) readonly buffer Instances { GPUMeshletInstance instances[]; };

layout(push_constant) uniform PushData {
    mat4 viewProj;
    vec4 colorize;  // hash colours, parallax self-shadow, cloud coverage, 0
} pc;

layout(location = 0) in vec2 fragUV;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;

// Material reads: always with explicit gradients, since neighbouring pixels
// of a full-screen pass may belong to other triangles.
vec4 ReadGrad(uint slot, vec2 uv, vec2 dx, vec2 dy) {
    return textureGrad(uTextures[nonuniformEXT(slot)], uv, dx, dy);
}

struct SurfaceFrame {
    vec3 world;
    vec3 worldDX;
    vec3 worldDY;
    vec2 uv;
    vec2 uvDX;
    vec2 uvDY;
    vec3 weights;  // triplanar
    float triplanarScale;
};

vec4 TriplanarRead(uint slot, SurfaceFrame s) {
    float T = s.triplanarScale;
    return ReadGrad(slot, s.world.yz * T, s.worldDX.yz * T, s.worldDY.yz * T) * s.weights.x +
           ReadGrad(slot, s.world.xz * T, s.worldDX.xz * T, s.worldDY.xz * T) * s.weights.y +
           ReadGrad(slot, s.world.xy * T, s.worldDX.xy * T, s.worldDY.xy * T) * s.weights.z;
}

// A material slot read: triplanar when the instance asks for it, else at uv.
vec4 MaterialRead(uint slot, SurfaceFrame s) {
    return s.triplanarScale > 0.0 ? TriplanarRead(slot, s) : ReadGrad(slot, s.uv, s.uvDX, s.uvDY);
}

float HeightAt(uint slot, vec2 uv, SurfaceFrame s) {
    return ReadGrad(slot, uv, s.uvDX, s.uvDY).r;
}

vec2 ParallaxOcclusionMap(vec2 uv, vec3 v, uint slot, float scale, SurfaceFrame s) {
    float n = mix(32.0, 8.0, clamp(abs(v.z), 0.0, 1.0));
    float layerDepth = 1.0 / n;
    vec2 stepUV = v.xy / max(abs(v.z), 0.05) * scale / n;
    float d = 1.0 - HeightAt(slot, uv, s);
    float layer = 0.0;
    for (int i = 0; i < 32; ++i) {
        if (layer >= d) {
            break;
        }
        uv -= stepUV;
        d = 1.0 - HeightAt(slot, uv, s);
        layer += layerDepth;
    }
    vec2 previous = uv + stepUV;
    float after = d - layer;
    float before = (1.0 - HeightAt(slot, previous, s)) - layer + layerDepth;
    float w = after / (after - before + 0.000001);
    return mix(uv, previous, clamp(w, 0.0, 1.0));
}

float ParallaxSelfShadow(vec2 uv, vec3 l, uint slot, float scale, SurfaceFrame s) {
    if (l.z <= 0.05) {
        return 1.0;
    }
    float h0 = HeightAt(slot, uv, s);
    vec2 stepUV = l.xy / l.z * scale * 0.0625;
    float occlusion = 0.0;
    for (int i = 1; i <= 16; ++i) {
        float t = float(i) * 0.0625;
        float ray = h0 + t * (1.0 - h0);
        float h = HeightAt(slot, uv + stepUV * float(i), s);
        if (h > ray) {
            occlusion = max(occlusion, (h - ray) * (1.0 - t));
        }
    }
    return 1.0 - clamp(4.0 * occlusion, 0.0, 1.0);
}

vec3 TriplanarNormal(uint slot, SurfaceFrame s, vec3 Ng) {
    float T = s.triplanarScale;
    vec3 tX = ReadGrad(slot, s.world.zy * T, s.worldDX.zy * T, s.worldDY.zy * T).rgb * 2.0 - 1.0;
    vec3 tY = ReadGrad(slot, s.world.xz * T, s.worldDX.xz * T, s.worldDY.xz * T).rgb * 2.0 - 1.0;
    vec3 tZ = ReadGrad(slot, s.world.xy * T, s.worldDX.xy * T, s.worldDY.xy * T).rgb * 2.0 - 1.0;
    tX.z *= sign(Ng.x);
    tY.z *= sign(Ng.y);
    tZ.z *= sign(Ng.z);
    return normalize(tX.zyx * s.weights.x + tY.xzy * s.weights.y + tZ * s.weights.z);
}

void main() {
    // 1. Decode.
    ivec2 p = ivec2(gl_FragCoord.xy);
    uint vid = texelFetch(visibilityID, p, 0).r;
    if (vid == 0u) {
        discard;
    }
    uint id = vid - 1u;
    uint t = id & 255u;
    uint i = (id >> 8) & 255u;
    uint m = id >> 16;
    GPUMeshletInstance inst = instances[i];
    uint slot = inst.meshID;
    GPUMeshletDesc record = meshlets[nonuniformEXT(slot)].v[m];
    uint packed = primPacked[nonuniformEXT(slot)].v[record.triangleOffset + t];
    uvec3 local = uvec3(packed & 255u, (packed >> 8) & 255u, (packed >> 16) & 255u);

    // 2-3. Fetch and project the three corners.
    mat4 M = inst.model;
    mat3 normalMatrix = transpose(inverse(mat3(M)));
    vec3 w[3];
    vec2 s[3];
    vec3 q;
    float z[3];
    vec2 uvk[3];
    vec3 nk[3];
    vec3 tk[3];
    vec4 ck[3];
    for (int k = 0; k < 3; ++k) {
        uint g = vertIndices[nonuniformEXT(slot)].v[record.vertexOffset + local[k]];
        w[k] = (M * vec4(positions[nonuniformEXT(slot)].v[g].xyz, 1.0)).xyz;
        vec4 c = pc.viewProj * vec4(w[k], 1.0);
        q[k] = 1.0 / c.w;
        s[k] = c.xy * q[k] * 0.5 + 0.5;
        z[k] = c.z * q[k];
        uvk[k] = uvs[nonuniformEXT(slot)].v[g];
        nk[k] = normals[nonuniformEXT(slot)].v[g].xyz;
        tk[k] = tangents[nonuniformEXT(slot)].v[g].xyz;
        ck[k] = vcolors[nonuniformEXT(slot)].v[g];
    }

    // 4. Screen barycentrics of the pixel centre.
    vec3 b;
    if (!ScreenBarycentrics(fragUV, s[0], s[1], s[2], b)) {
        discard;  // seen edge-on
    }
    b = ClampBarycentrics(b);

    // 5. Screen-linear depth.
    gl_FragDepth = dot(b, vec3(z[0], z[1], z[2]));

    // 6. Perspective-correct attributes.
    vec3 pw = b * q / dot(b, q);
    vec3 world = pw.x * w[0] + pw.y * w[1] + pw.z * w[2];
    vec3 N = normalize(normalMatrix * normalize(pw.x * nk[0] + pw.y * nk[1] + pw.z * nk[2]));
    vec3 Ng = N;
    vec2 uv = pw.x * uvk[0] + pw.y * uvk[1] + pw.z * uvk[2];
    vec3 tangent = pw.x * tk[0] + pw.y * tk[1] + pw.z * tk[2];
    vec4 vertexColor = pw.x * ck[0] + pw.y * ck[1] + pw.z * ck[2];

    // 7. Analytic gradients one pixel to the right and one down.
    vec2 pixelStep = 1.0 / vec2(textureSize(visibilityID, 0));
    vec3 wC = PerspectiveWeights(fragUV, s[0], s[1], s[2], q);
    vec3 dX = PerspectiveWeights(fragUV + vec2(pixelStep.x, 0.0), s[0], s[1], s[2], q) - wC;
    vec3 dY = PerspectiveWeights(fragUV + vec2(0.0, pixelStep.y), s[0], s[1], s[2], q) - wC;
    SurfaceFrame frame;
    frame.uvDX = (uvk[0] * dX.x + uvk[1] * dX.y + uvk[2] * dX.z) * inst.uvTransform.xy;
    frame.uvDY = (uvk[0] * dY.x + uvk[1] * dY.y + uvk[2] * dY.z) * inst.uvTransform.xy;
    frame.worldDX = w[0] * dX.x + w[1] * dX.y + w[2] * dX.z;
    frame.worldDY = w[0] * dY.x + w[1] * dY.y + w[2] * dY.z;
    frame.world = world;

    // 8. UV transform and rotation.
    uv = uv * inst.uvTransform.xy + inst.uvTransform.zw;
    float rotation = inst.uvTransform2.x;
    if (rotation != 0.0) {
        uv = RotateUV(uv - 0.5, rotation) + 0.5;
        frame.uvDX = RotateUV(frame.uvDX, rotation);
        frame.uvDY = RotateUV(frame.uvDY, rotation);
    }
    frame.uv = uv;

    // 9. Triplanar weights.
    frame.triplanarScale = inst.uvTransform2.z;
    frame.weights = TriplanarWeights(Ng, inst.uvTransform2.w);

    vec3 V = normalize(scene.cameraPos - world);
    vec3 sunL = normalize(scene.sunDirection);
    vec3 tangentWorld = mat3(M) * tangent;

    // 10. Parallax occlusion with self-shadowing.
    float parallaxShadow = 1.0;
    float parallaxScale = inst.baseColor.w;
    uint heightSlot = uint(inst.emissive.w);
    if (parallaxScale > 0.0 && heightSlot != 0u) {
        vec3 Tp = normalize(tangentWorld - N * dot(N, tangentWorld));
        vec3 Bp = cross(N, Tp);
        vec3 vt = vec3(dot(V, Tp), dot(V, Bp), dot(V, N));
        frame.uv = ParallaxOcclusionMap(frame.uv, vt, heightSlot, parallaxScale, frame);
        if (pc.colorize.y > 0.5) {
            vec3 lt = vec3(dot(sunL, Tp), dot(sunL, Bp), dot(sunL, N));
            parallaxShadow = ParallaxSelfShadow(frame.uv, lt, heightSlot, parallaxScale, frame);
        }
    }
    uv = frame.uv;

    // 11. Normal mapping.
    uint normalSlot = uint(inst.extra.z);
    uint detailSlot = uint(inst.detail.x);
    if (frame.triplanarScale > 0.0 && normalSlot != 0u) {
        N = TriplanarNormal(normalSlot, frame, Ng);
    } else if (normalSlot != 0u || detailSlot != 0u) {
        vec3 T = normalize(tangentWorld - N * dot(N, tangentWorld));
        vec3 B = cross(N, T);
        vec3 tn = vec3(0.0, 0.0, 1.0);
        if (normalSlot != 0u) {
            tn = ReadGrad(normalSlot, uv, frame.uvDX, frame.uvDY).rgb * 2.0 - 1.0;
        }
        if (detailSlot != 0u) {
            float tiling = inst.detail.y;
            vec3 dn = ReadGrad(detailSlot, uv * tiling, frame.uvDX * tiling, frame.uvDY * tiling).rgb * 2.0 - 1.0;
            float fadeStart = inst.detail.z;
            float fadeEnd = inst.detail.w;
            if (fadeEnd > fadeStart) {
                dn.xy *= clamp((fadeEnd - distance(scene.cameraPos, world)) / (fadeEnd - fadeStart), 0.0, 1.0);
            }
            tn = normalize(vec3(tn.xy + dn.xy, tn.z));
        }
        N = normalize(T * tn.x + B * tn.y + N * tn.z);
    }

    // 12. Albedo with detail albedo and the height-based layer blend.
    vec3 albedo = MaterialRead(inst.textureSlot, frame).rgb * inst.baseColor.rgb * vertexColor.rgb;
    uint detailAlbedoSlot = uint(inst.uvTransform2.y);
    if (detailAlbedoSlot != 0u) {
        float tiling = inst.detail.y;
        albedo *= ReadGrad(detailAlbedoSlot, uv * tiling, frame.uvDX * tiling, frame.uvDY * tiling).rgb;
    }
    float layerBlend = inst.detail2.w;
    if (layerBlend > 0.0) {
        float h = HeightAt(heightSlot, uv, frame);
        float weight = LayerWeight(h, layerBlend);
        vec3 layer = ReadGrad(uint(inst.detail2.z), uv, frame.uvDX, frame.uvDY).rgb * inst.baseColor.rgb;
        albedo = mix(albedo, layer, weight);
    }

    // 13. Metal and roughness.
    vec3 orm = MaterialRead(uint(inst.extra.w), frame).rgb;
    float metallic = clamp(inst.metallic * orm.b, 0.0, 1.0);
    float roughness = clamp(inst.roughness * orm.g, 0.04, 1.0);
    uint detailRoughnessSlot = uint(inst.detail2.y);
    if (detailRoughnessSlot != 0u) {
        float tiling = inst.detail.y;
        float r = ReadGrad(detailRoughnessSlot, uv * tiling, frame.uvDX * tiling, frame.uvDY * tiling).r;
        roughness = clamp(roughness * r, 0.04, 1.0);
    }
    vec3 F0 = mix(vec3(0.04), albedo, metallic);

    // 14. Sun, with the parallax and cloud shadows.
    float cloud = CloudShadow(world, sunL, pc.colorize.z);
    float sunShadow = SunShadow(world, Ng) * parallaxShadow * cloud;
    vec3 Lo = DirectTerm(N, V, sunL, albedo, metallic, roughness, F0) * scene.sunColor * scene.sunIntensity *
              sunShadow;

    // 15. Point, spot and area lights, as the scene shader lights them.
    Lo += LocalLights(world, N, V, albedo, metallic, roughness, F0);

    // 16. Indirect diffuse (no lightmaps on this path).
    float NoV = max(dot(N, V), 0.0);
    vec3 Fenv = FresnelRoughness(NoV, F0, roughness);
    vec3 kD = (1.0 - Fenv) * (1.0 - metallic);
    vec3 diffuse = UnmappedIndirectDiffuse(N, kD, albedo);
    diffuse *= texture(uRTAO, fragUV).r;
    diffuse *= MaterialRead(uint(inst.detail2.x), frame).r;
    diffuse *= mix(1.0, cloud, 0.55);

    // 17. Specular environment.
    vec3 R = reflect(-V, N);
    R = length(R) > 0.00001 ? normalize(R) : vec3(0.0, 1.0, 0.0);
    vec3 specular = SpecularEnvironment(world, R, NoV, roughness, F0, Fenv);

    // 18. Colour.
    vec3 color = Lo + diffuse + specular + albedo * scene.meshAmbient.rgb * scene.meshAmbient.a +
                 inst.emissive.rgb * MaterialRead(uint(inst.extra.y), frame).rgb;

    // 19. Debug hash colour per meshlet.
    if (pc.colorize.x > 0.5) {
        color = MeshletHashColor(m);
    }

    // 20. Transmission through the refraction image, after the hash colour.
    if (scene.rtReflections.z > 0.5 && inst.extra.x > 0.5) {
        float through = (1.0 - pow(1.0 - clamp(NoV, 0.0, 1.0), 5.0)) * 0.9;
        color = mix(color, ScreenLookup(uRTReflections).rgb, through);
    }

    // 21. Outputs; the roughness floor is the scene shaders' (see scene_shading.glsl),
    // and so is the alpha: 1 - the luma of F0, which the composite's
    // reflections weigh what they add by.
    outColor = vec4(color, 1.0 - dot(F0, vec3(0.2126, 0.7152, 0.0722)));
    outNormal = vec4(N * 0.5 + 0.5, clamp(roughness, 11.0 / 255.0, 1.0));
}
