// One meshlet of a mesh slot (48 bytes, std430), as the meshlet build writes it.
struct GPUMeshletDesc {
    uint vertexOffset;
    uint vertexCount;
    uint triangleOffset;  // first triangle in primPacked
    uint triangleCount;
    vec4 boundingSphere;  // centre xyz, radius w (model space)
    vec4 cone;            // axis xyz, cutoff w; a cutoff of 1 has no usable cone
};
