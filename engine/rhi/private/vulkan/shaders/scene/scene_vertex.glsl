// The scene vertex stage, shared by the bindless and classic vertex shaders
// (SCENE_BINDLESS selects the material outputs).

#include "scene_interface.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in vec3 inTangent;  // declared for the vertex layout; not used
layout(location = 4) in uvec4 inBoneIndices;
layout(location = 5) in vec4 inBoneWeights;
layout(location = 6) in vec2 inLightmapUV;
layout(location = 7) in vec4 inColor;

struct InstanceData {
    mat4 model;
    vec4 color;
    uint textureSlot;
    float metallic;
    float roughness;
    uint lightmapSlot;
    vec4 emissive;
};

layout(std430, set = 1, binding = 2) readonly buffer BoneMatrices { mat4 bones[]; };
layout(std430, set = 1, binding = 3) readonly buffer Instances { InstanceData instances[]; };

layout(location = 0) out vec3 fragWorldPos;
layout(location = 1) out vec3 fragNormal;
layout(location = 2) out vec2 fragTexCoord;
layout(location = 3) out vec4 fragColor;
#ifdef SCENE_BINDLESS
layout(location = 4) flat out uint fragTextureSlot;
layout(location = 5) flat out float fragMetallic;
layout(location = 6) flat out float fragRoughness;
layout(location = 7) out vec2 fragLightmapUV;
layout(location = 8) flat out uint fragLightmapSlot;
layout(location = 9) flat out vec4 fragEmissive;
#endif

void main() {
    mat4 model = pc.model;
    vec4 color = pc.objectColor;
    uint textureSlot = pc.textureSlot;
    float metallic = pc.metallic;
    float roughness = pc.roughness;
    uint lightmapSlot = pc.lightmapSlot;
    vec4 emissive = pc.emissive;
    if (gl_InstanceIndex > 0 || pc.objectColor.a < -0.5) {
        InstanceData instance = instances[gl_InstanceIndex];
        model = instance.model;
        color = instance.color;
        textureSlot = instance.textureSlot;
        metallic = instance.metallic;
        roughness = instance.roughness;
        lightmapSlot = instance.lightmapSlot;
        emissive = instance.emissive;
    }

    vec4 position = vec4(inPosition, 1.0);
    vec3 normal = inNormal;
    float weightSum = inBoneWeights.x + inBoneWeights.y + inBoneWeights.z + inBoneWeights.w;
    if (weightSum > 0.0) {
        mat4 skin = inBoneWeights.x * bones[inBoneIndices.x] + inBoneWeights.y * bones[inBoneIndices.y] +
                    inBoneWeights.z * bones[inBoneIndices.z] + inBoneWeights.w * bones[inBoneIndices.w];
        position = skin * position;
        normal = mat3(skin) * normal;
    }

    vec4 world = model * position;
    gl_Position = scene.viewProjection * world;
    fragWorldPos = world.xyz;
    fragNormal = mat3(model) * normal;
    fragTexCoord = inTexCoord;
    fragColor = color * inColor;
#ifdef SCENE_BINDLESS
    fragTextureSlot = textureSlot;
    fragMetallic = metallic;
    fragRoughness = roughness;
    fragLightmapUV = inLightmapUV;
    fragLightmapSlot = lightmapSlot;
    fragEmissive = emissive;
#endif
}
