#pragma once

// The benchmarks' shared test world: a wide ground slab under an 8 x 8 grid
// of unit cubes, 3 m apart and centred on the origin, which casts shadows
// and gives the traced effects something to hit wherever the camera looks.

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "tests/common/mesh_entity.h"

namespace kavo::bench {

/// The ground: which mesh slot draws it, and where.
struct CubeGridGround {
    std::uint32_t mesh = 1;  // the built-in plane
    glm::vec3 position{0.0f};
    glm::vec3 scale{40.0f, 1.0f, 40.0f};
};

/// Adds the ground and the 64 cubes (mesh 0) to the world; `useLightmap` is
/// the mesh components' flag, the same for all of them.
inline void AddCubeGrid(core::World& world, const CubeGridGround& ground, bool useLightmap) {
    test::AddScaledMeshEntity(world, ground.position, ground.scale,
                              core::MeshComponent{ground.mesh, 0, true, useLightmap});
    for (int i = 0; i < 64; ++i) {
        const glm::vec3 position(static_cast<float>(i % 8) * 3.0f - 10.5f, 0.5f,
                                 static_cast<float>(i / 8) * 3.0f - 10.5f);
        test::AddScaledMeshEntity(world, position, glm::vec3(1.0f), core::MeshComponent{0, 0, true, useLightmap});
    }
}

}  // namespace kavo::bench
