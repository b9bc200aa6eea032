/*
 * Creates the entities the game draws and changes their transform, visibility and material
 * afterwards. SpawnVisualEntity gives each one all the components that the setters later look for.
 * The setters share no state beyond the world and may be called in any order; each checks that the
 * entity is alive before touching it, so callers can keep ids without checking them.
 */
#include "projects/OrlithHold/Source/presentation/visual_entity.h"

#include <cmath>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace orlith {

// The quaternion holds half the angle: a quarter turn gives w and y of about 0.707 and takes +z to
// +x.
glm::quat YawRotation(float yaw) {
    // GLM's constructor takes w first: (0, sin(yaw/2), 0, cos(yaw/2)) as x, y, z, w.
    return glm::quat(std::cos(yaw * 0.5f), 0.0f, std::sin(yaw * 0.5f), 0.0f);
}

kavo::EntityID SpawnVisualEntity(kavo::core::World& world, std::uint32_t meshSlot, const glm::vec3& position,
                                 const glm::vec3& scale, const glm::vec4& colour, const glm::vec3& emissive,
                                 std::uint32_t texture) {
    const kavo::EntityID entity = world.CreateEntity();
    kavo::Transform transform;
    transform.position = position;
    transform.scale = scale;
    world.AddComponent(entity, transform);
    kavo::core::MeshComponent mesh;
    mesh.meshID = meshSlot;
    mesh.materialID = 0;
    mesh.visible = true;
    mesh.useLightmap = true;
    world.AddComponent(entity, mesh);
    kavo::core::MaterialParams material;
    material.baseColor = colour;
    material.roughness = kVisualRoughness;
    material.emissive = emissive;
    material.albedoMap = texture;
    world.AddComponent(entity, material);
    world.AddComponent(entity, kavo::core::Transient{});
    return entity;
}

void SetVisualTransform(kavo::core::World& world, kavo::EntityID entity, const glm::vec3& position,
                        const glm::vec3& scale, float yaw) {
    if (!world.IsAlive(entity)) {
        return;
    }
    kavo::Transform transform;
    transform.position = position;
    transform.rotation = YawRotation(yaw);
    transform.scale = scale;
    // Writes the whole transform, so callers pass position and scale even when only the yaw
    // changes.
    world.AddComponent(entity, transform);
}

void SetVisualVisible(kavo::core::World& world, kavo::EntityID entity, bool visible) {
    if (!world.IsAlive(entity)) {
        return;
    }
    // The mesh is looked up on each call rather than kept, and an entity without one is left
    // alone.
    if (auto* mesh = world.GetComponent<kavo::core::MeshComponent>(entity)) {
        mesh->visible = visible;
    }
}

void SetVisualMaterial(kavo::core::World& world, kavo::EntityID entity, const glm::vec4& colour,
                       const glm::vec3& emissive) {
    if (!world.IsAlive(entity)) {
        return;
    }
    // Roughness and texture stay as they were spawned.
    if (auto* material = world.GetComponent<kavo::core::MaterialParams>(entity)) {
        material->baseColor = colour;
        material->emissive = emissive;
    }
}

}  // namespace orlith
