// The scene pipeline's shared interface: push constants, the per-instance
// records and the scene uniforms. The layouts match the CPU records byte for
// byte (112-byte push block and InstanceData, 2128-byte SceneUBO).

// Set numbers of the scene pipelines' sets. The meshlet resolve includes the
// shading as a library (SCENE_SHADING_LIBRARY: no stage interface, no main,
// no push block of its own) and binds the same sets two places later.
#ifndef SCENE_SET_TEXTURES
#define SCENE_SET_TEXTURES 0
#define SCENE_SET_SCENE 1
#define SCENE_SET_SHADOW 2
#define SCENE_SET_SKY 3
#endif

#ifndef SCENE_SHADING_LIBRARY
layout(push_constant) uniform PushConstants {
    mat4 model;
    vec4 objectColor;  // alpha below -0.5: read this draw from Instances
    uint textureSlot;
    float metallic;
    float roughness;
    uint lightmapSlot;
    vec4 emissive;
} pc;
#endif

layout(std140, set = SCENE_SET_SCENE, binding = 0) uniform SceneUBO {
    mat4 viewProjection;
    vec3 cameraPos;
    float _pad0;
    vec3 sunDirection;
    float _pad1;
    vec3 sunColor;
    float sunIntensity;
    vec4 ambientColor;
    int pointLightCount;
    int spotLightCount;
    int shadowCascadeCount;
    float _pad2;
    mat4 shadowMatrices[4];
    vec4 cascadeSplits;
    vec4 shCoefficients[9];
    vec4 iblSpecular;
    vec4 reflectionProbeMode;
    vec4 reflectionProbePositions[4];
    vec4 vsmConfig;
    vec4 vsmLevelExtents;
    mat4 vsmLevelMatrices[4];
    vec4 auroraIndirect;
    vec4 rtReflections;
    vec4 rtShadows;
    vec4 rtGI;
    mat4 spotShadowMatrices[16];
    int spotShadowCount;
    int _padShadow0;
    int _padShadow1;
    int _padShadow2;
    int areaLightCount;
    int _padArea0;
    int _padArea1;
    int _padArea2;
    vec4 clusterParams;
    vec4 clusterDepth;
    vec4 clusterStochastic;
    vec4 meshAmbient;
} scene;
