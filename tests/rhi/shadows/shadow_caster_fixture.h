/*
 * Gives shadow passes real vertex and index buffers to draw without a mesh table of the engine's.
 * SetUp uploads both meshes and points the renderer's caster source at them through two callbacks;
 * AddEntity then fills the world that a test hands to the passes. The lookup gives out raw Vulkan
 * handles while `meshes` keeps ownership, so TearDown frees the buffers only once the device is
 * idle.
 */
#pragma once

// The headless shadow-pass tests' scene: a unit cube (slot 0) and a unit
// ground plane (slot 1) uploaded as position-only meshes and handed to the
// shadow casters' mesh lookup, plus a world to place them in.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/shadows/shadow_casters.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "tests/common/mesh_entity.h"
#include "tests/rhi/lighting_test_support.h"

namespace kavo::test {

/// A unit cube (edge 1, centred), as position-only mesh vertices.
inline rhi::MeshData MakeShadowCasterCube() {
    rhi::MeshData mesh;
    for (int i = 0; i < 8; ++i) {
        rhi::MeshVertex v;
        // Bits 0, 1 and 2 of the index pick the sign of x, y and z: vertex 5 (binary 101) is (0.5,
        // -0.5, 0.5). The index list relies on this numbering.
        v.position = glm::vec3((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
        mesh.vertices.push_back(v);
    }
    // Faces in the order -Z, +Z, -Y, +Y, -X, +X, two triangles each. For every triangle (b - a) x
    // (c - a) points out of the cube; a flipped one would be culled differently from its
    // neighbours.
    mesh.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return mesh;
}

/// A 1 x 1 plane in XZ facing +Y, as position-only mesh vertices.
inline rhi::MeshData MakeShadowCasterPlane() {
    rhi::MeshData mesh;
    for (int i = 0; i < 4; ++i) {
        rhi::MeshVertex v;
        v.position = glm::vec3((i & 1) ? 0.5f : -0.5f, 0.0f, (i & 2) ? 0.5f : -0.5f);
        mesh.vertices.push_back(v);
    }
    mesh.indices = {0, 2, 1, 1, 2, 3};
    return mesh;
}

class ShadowCasterMeshTest : public LightingRendererTest {
protected:
    void SetUp() override {
        LightingRendererTest::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it is tested
        // here before the device is used.
        if (HasFatalFailure() || !renderer.device) {
            return;
        }
        for (const rhi::MeshData& mesh : {MakeShadowCasterCube(), MakeShadowCasterPlane()}) {
            MeshBuffers buffers;
            buffers.vertex = renderer.device->CreateBuffer(
                rhi::BufferUsage::Vertex, mesh.vertices.size() * sizeof(rhi::MeshVertex), mesh.vertices.data());
            // Indices are 32-bit, so the cube's 36 take 144 bytes.
            buffers.index =
                renderer.device->CreateBuffer(rhi::BufferUsage::Index, mesh.indices.size() * 4, mesh.indices.data());
            buffers.indexCount = static_cast<std::uint32_t>(mesh.indices.size());
            meshes.push_back(std::move(buffers));
        }
        // Keeps the entity's own slot whatever the camera distance, so tests know which mesh is
        // drawn.
        renderer.shadows->CasterMeshes().selectMeshLod = [](core::World&, EntityID, std::uint32_t base,
                                                           const Transform&) { return base; };
        // Reads `meshes` at call time; a slot past the end yields a default-constructed mesh.
        renderer.shadows->CasterMeshes().meshBuffers = [this](std::uint32_t slot) {
            rhi::ShadowCasterMesh mesh;
            if (slot < meshes.size()) {
                mesh.vertexBuffer = meshes[slot].vertex->GetHandle();
                mesh.indexBuffer = meshes[slot].index->GetHandle();
                mesh.indexCount = meshes[slot].indexCount;
            }
            return mesh;
        };
    }
    void TearDown() override {
        if (renderer.device) {
            // Vulkan forbids destroying a buffer that pending commands still use.
            renderer.device->WaitIdle();
        }
        meshes.clear();
        LightingRendererTest::TearDown();
    }

    /// A visible entity of mesh slot `mesh` (0 the cube, 1 the plane).
    EntityID AddEntity(std::uint32_t mesh, glm::vec3 position, glm::vec3 scale) {
        core::MeshComponent m;
        m.meshID = mesh;
        m.visible = true;
        return AddScaledMeshEntity(world, position, scale, m);
    }

    struct MeshBuffers {
        std::unique_ptr<rhi::vulkan::VulkanBuffer> vertex;
        std::unique_ptr<rhi::vulkan::VulkanBuffer> index;
        std::uint32_t indexCount = 0;
    };
    std::vector<MeshBuffers> meshes;
    core::World world;
};

}  // namespace kavo::test
