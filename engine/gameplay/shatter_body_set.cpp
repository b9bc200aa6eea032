/*
 * Gives the broken nodes of a destructible their physics bodies and takes them away again.
 * CreateBodies reads nodes and mesh from the owner, fits a box or sphere to each piece and stores
 * the new body id under the node id. Because filled entries are skipped, it can run again after
 * each round of breaking and adds just the new pieces. Both references must be bound first.
 */
#include "engine/gameplay/shatter_body_set.h"

#include <algorithm>
#include <unordered_set>

#include <glm/common.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/gameplay/shatter_destructible.h"
#include "engine/physics/bodies/body_desc.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_world.h"

namespace kavo::gameplay {

namespace {

constexpr std::uint8_t kPieceLayer = 8;  // outside the collision matrix: collides with every layer
// Keeps flat pieces from becoming boxes without thickness: triangles in one plane have no extent
// across it.
constexpr float kMinBoxHalfExtent = 0.06f;
constexpr float kMinSphereRadius = 0.01f;

physics::BodyDesc PieceDesc(const core::ShapeDesc& shape) {
    physics::BodyDesc desc;
    desc.motionType = 2;
    desc.shape = shape;
    desc.layer = kPieceLayer;
    desc.friction = 0.5f;
    desc.restitution = 0.3f;
    desc.mass = 0.0f;  // from the shape at 1000 kg/m^3
    desc.linearDamping = 0.05f;
    desc.angularDamping = 0.05f;
    desc.gravityFactor = 1.0f;
    desc.initialVelocity = glm::vec3(0.0f);
    desc.isTrigger = false;
    return desc;
}

}  // namespace

std::uint32_t ShatterBodySet::CreateBodies() {
    if (!HasReferences()) {
        return 0;
    }
    const std::vector<glm::vec3>& vertices = m_owner->GetVertices();
    const std::vector<std::uint32_t>& indices = m_owner->GetIndices();
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    std::uint32_t made = 0;
    std::vector<glm::vec3> points;
    std::unordered_set<std::uint32_t> seen;
    for (const ShatterNode& node : m_owner->GetNodes()) {
        if (!node.broken) {
            continue;
        }
        // Node 7 needs eight entries; the ids in between are filled as having no body. Widening
        // before the + 1 keeps the largest id from wrapping to 0.
        if (m_bodyIds.size() <= node.id) {
            m_bodyIds.resize(std::size_t{node.id} + 1, physics::kInvalidBodyId);
        }
        // A parent without triangles is skipped, while a childless node without triangles still
        // gets a sphere of its own radius.
        if (m_bodyIds[node.id] != physics::kInvalidBodyId || (!node.children.empty() && node.triangles.empty())) {
            continue;
        }
        points.clear();
        seen.clear();
        for (const std::uint32_t triangle : node.triangles) {
            for (std::uint32_t corner = 0; corner < 3; ++corner) {
                // Computed in 64 bits so that a large triangle number cannot wrap round to a valid
                // slot.
                const std::uint64_t slot = std::uint64_t{triangle} * 3 + corner;
                if (slot >= indices.size()) {
                    continue;
                }
                const std::uint32_t vertex = indices[slot];
                // Corners shared by triangles count once, so the test for 4 points below sees
                // distinct vertices. They are stored relative to the node, where the body is
                // placed.
                if (vertex < vertices.size() && seen.insert(vertex).second) {
                    points.push_back(vertices[vertex] - node.position);
                }
            }
        }
        const float sphereRadius = std::max(node.radius, kMinSphereRadius);
        core::ShapeDesc shape = core::ShapeDesc::Sphere(sphereRadius);
        if (points.size() >= 4) {
            glm::vec3 low = points[0];
            glm::vec3 high = points[0];
            for (const glm::vec3& p : points) {
                low = glm::min(low, p);
                high = glm::max(high, p);
            }
            // Points from -0.2 to 0.4 along x give a half extent of 0.3.
            const glm::vec3 half = glm::max(glm::vec3(kMinBoxHalfExtent), (high - low) * 0.5f);
            shape = core::ShapeDesc::Box(half.x, half.y, half.z);
        }
        physics::BodyID id = m_physics->AddBody(PieceDesc(shape), node.position, identity);
        if (id == physics::kInvalidBodyId && shape.kind == 1) {
            id = m_physics->AddBody(PieceDesc(core::ShapeDesc::Sphere(sphereRadius)), node.position, identity);
        }
        // A failed node keeps its invalid entry, so the next call tries it again.
        if (id != physics::kInvalidBodyId) {
            m_bodyIds[node.id] = id;
            ++made;
        }
    }
    return made;
}

void ShatterBodySet::DestroyBodies() {
    if (m_physics != nullptr && m_physics->IsInitialized()) {
        physics::BodyInterface& bodies = *m_physics->GetBodyInterface();
        for (const physics::BodyID id : m_bodyIds) {
            if (id != physics::kInvalidBodyId) {
                bodies.RemoveBody(id);
                bodies.DestroyBody(id);
            }
        }
    }
    m_bodyIds.clear();
}

}  // namespace kavo::gameplay
