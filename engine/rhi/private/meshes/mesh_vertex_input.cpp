/*
 * Describes MeshVertex to pipelines through hand-written byte offsets, so a change to that
 * struct's layout must be repeated here; bytes 44 to 59 have no attribute.
 */
#include "engine/rhi/private/meshes/mesh_vertex_input.h"

#include "engine/rhi/mesh_vertex.h"

namespace kavo::rhi {

std::vector<VertexAttributeDesc> MeshVertexAttributes() {
    return {
        {0, 0, Format::RGB32Float, 0},  {1, 0, Format::RGB32Float, 12}, {2, 0, Format::RG32Float, 24},
        {3, 0, Format::RGB32Float, 32}, {4, 0, Format::RGBA32Uint, 60}, {5, 0, Format::RGBA32Float, 76},
    };
}

VertexBindingDesc MeshVertexBinding() {
    return {0, static_cast<std::uint32_t>(sizeof(MeshVertex)), false};
}

}  // namespace kavo::rhi
