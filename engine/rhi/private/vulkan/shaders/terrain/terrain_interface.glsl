// The terrain pipeline's push block (96 bytes, vertex and fragment stages)
// and the part of the scene uniforms it reads. The layouts match the CPU
// records byte for byte.

layout(push_constant) uniform PushConstants {
    mat4 model;
    vec4 terrainParams;
    uint useRVT;        // 1: albedo from the runtime virtual texture where resident
    uint pageTableDim;  // pages per side of the virtual texture
    uint atlasGridDim;  // slots per side of the atlas
    uint _pad;
} pc;

layout(std140, set = 1, binding = 0) uniform SceneUBO {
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
} scene;
