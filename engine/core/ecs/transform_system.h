#pragma once

namespace kavo::core {

class World;

/// Adds "TransformSystem" (phase 0, order 0) to the world. The engine calls it
/// right after creating the World, before any other system is registered.
void RegisterTransformSystem(World& world);

/// The system body, once per fixed step (dt is unused): every entity holding
/// Transform, WorldTransform and TransformDirty gets world = parent's world *
/// local (or local alone when it has no live parent with a WorldTransform),
/// then loses the tag. Entities are composed in archetype and row order, not
/// in hierarchy order.
void UpdateTransforms(World& world, double dt);

}  // namespace kavo::core
