#version 450
#extension GL_EXT_mesh_shader : require
// The visibility id of the pixel: primitive id + 1, so 0 stays "no meshlet".
layout(location = 2) perprimitiveEXT flat in uint vPrimitiveId;
layout(location = 0) out uint outId;

void main() {
    outId = vPrimitiveId + 1u;
}
