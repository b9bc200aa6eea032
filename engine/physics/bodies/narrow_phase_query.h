#pragma once

#include <cfloat>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/physics/bodies/body_id.h"
#include "engine/physics/bodies/object_layers.h"
#include "engine/physics/bodies/shape.h"

namespace kavo::physics {

class BulletWorld;

/// A ray from the origin along the direction; the direction's length is the
/// ray's length.
struct RRayCast {
    glm::vec3 origin{0.0f, 0.0f, 0.0f};
    glm::vec3 direction{0.0f, 0.0f, 0.0f};
};

/// The closest hit of a ray: the body and the fraction of the ray's length.
struct RayCastResult {
    BodyID bodyId = kInvalidBodyId;
    float fraction = 1.0f + FLT_EPSILON;
};

/// The first blocking hit of a shape swept along a displacement.
struct ShapeCastResult {
    BodyID bodyId = kInvalidBodyId;
    float fraction = 1.0f;                // of the displacement travelled before touching
    glm::vec3 contactPoint{0.0f};         // on the hit body's surface
    glm::vec3 normal{0.0f, 1.0f, 0.0f};   // the hit surface's normal, pointing toward the swept shape
};

/// One contact between a shape and a body near it.
struct CollideShapeResult {
    BodyID bodyId = kInvalidBodyId;
    glm::vec3 contactPoint{0.0f};        // on the body's surface
    glm::vec3 normal{0.0f, 1.0f, 0.0f};  // the body's surface normal, pointing toward the shape
    float distance = 0.0f;               // separation in metres; negative when they overlap
};

/// Which bodies a shape query meets: those whose object layer collides with
/// the querying layer in the layer matrix. Sensors are never met.
struct ShapeQueryFilter {
    const ObjectLayerMatrixFilter* matrix = nullptr;  // null: every layer
    ObjectLayer layer = 0;
};

/// Queries against the bodies of the simulation. Shapes are placed upright
/// (identity rotation). Main thread only, never during a simulation update.
class NarrowPhaseQuery {
public:
    explicit NarrowPhaseQuery(BulletWorld& world) : m_world(world) {}

    /// The closest body the ray hits, any layer, sensors included. False,
    /// with the result untouched, when nothing is hit.
    [[nodiscard]] bool CastRay(const RRayCast& ray, RayCastResult& hit) const;

    /// Sweeps the (convex) shape from a position along a displacement and
    /// reports the first surface that blocks it: one the shape moves into,
    /// not one it leaves or slides along. False when nothing blocks it.
    [[nodiscard]] bool CastShape(const Shape& shape, const glm::vec3& from, const glm::vec3& displacement,
                                 const ShapeQueryFilter& filter, ShapeCastResult& hit) const;

    /// The contacts of the shape at a position with every body closer than
    /// the separation distance, one per body, appended in a fixed order.
    void CollideShape(const Shape& shape, const glm::vec3& position, float maxSeparationDistance,
                      const ShapeQueryFilter& filter, std::vector<CollideShapeResult>& contacts) const;

private:
    BulletWorld& m_world;
};

}  // namespace kavo::physics
