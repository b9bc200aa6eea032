/*
 * Answers three kinds of query against the Bullet world: the first body along a ray, the first
 * surface blocking a swept convex shape, and the contacts of a shape at rest. Bullet feeds
 * candidates to a small callback object, which keeps what matters, and the query converts that
 * into the engine's own types. The two shape queries share one filter test, while the ray bypasses
 * it. They place the shape at the given position plus its centre of mass, because the collision
 * geometry is stored around that centre.
 */
#include "engine/physics/bodies/narrow_phase_query.h"

#include <algorithm>

#include "engine/physics/private/bullet_math.h"
#include "engine/physics/private/bullet_shape.h"
#include "engine/physics/private/bullet_world.h"

namespace kavo::physics {

namespace {

// Vectors shorter than about 1e-6 have no usable direction, and normalizing them would divide by
// nearly zero, so up stands in.
glm::vec3 UnitOrUp(const btVector3& v) {
    return v.length2() > btScalar(1e-12) ? ToGlm(v.normalized()) : glm::vec3(0.0f, 1.0f, 0.0f);
}

// Sensors are turned away before the matrix is asked, so a null matrix admits every layer but
// still no sensor. The lookup reads the row of the querying layer.
bool Accepts(const ShapeQueryFilter& filter, const btCollisionObject& object) {
    if (IsSensorObject(object)) {
        return false;
    }
    return filter.matrix == nullptr || filter.matrix->ShouldCollide(filter.layer, LayerOf(object));
}

constexpr btScalar kGrazing = btScalar(0.01);

// Keeps the earliest hit whose surface the shape moves into.
class BlockingSweep : public btCollisionWorld::ConvexResultCallback {
public:
    BlockingSweep(const btVector3& displacement, const ShapeQueryFilter& filter)
        : m_displacement(displacement), m_filter(filter) {}

    // Replaces Bullet's own group and mask test without calling it, so the layer filter alone
    // decides which bodies the sweep tests.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return Accepts(m_filter, *static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        const btVector3 normal = normalInWorldSpace
                                     ? result.m_hitNormalLocal
                                     : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                           result.m_hitNormalLocal;
        // Touching a surface the shape leaves or slides along does not block
        // it; a grazing hit within a hundredth of a radian counts as sliding,
        // so sliding along a face is not stopped by noise in its normal.
        if (normal.dot(m_displacement) >= -kGrazing * normal.length() * m_displacement.length() ||
            result.m_hitFraction >= m_closestHitFraction) {
            // Returning the old fraction keeps the search range as it was, so a rejected surface
            // does not hide one further along. For a displacement of length 2 and a unit normal, a
            // dot product of -0.02 or above is rejected.
            return m_closestHitFraction;
        }
        m_closestHitFraction = result.m_hitFraction;
        object = result.m_hitCollisionObject;
        hitNormal = normal;
        hitPoint = result.m_hitPointLocal;
        return m_closestHitFraction;
    }

    const btCollisionObject* object = nullptr;
    btVector3 hitNormal{0, 1, 0};
    btVector3 hitPoint{0, 0, 0};

private:
    btVector3 m_displacement;
    const ShapeQueryFilter& m_filter;
};

// Collects the objects whose bounds overlap a box.
class BoundsCollector : public btBroadphaseAabbCallback {
public:
    explicit BoundsCollector(const ShapeQueryFilter& filter) : m_filter(filter) {}
    bool process(const btBroadphaseProxy* proxy) override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (Accepts(m_filter, *object)) {
            objects.push_back(object);
        }
        return true;
    }
    std::vector<const btCollisionObject*> objects;

private:
    const ShapeQueryFilter& m_filter;
};

// Keeps the deepest contact between the query object and one body.
class DeepestContact : public btCollisionWorld::ContactResultCallback {
public:
    explicit DeepestContact(const btCollisionObject& self) : m_self(self) {}
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper* wrap1, int, int) override {
        const btScalar distance = point.getDistance();
        // Distances are signed, so -0.02 replaces 0.01 as the deeper one. The first contact is
        // taken whatever its distance, and a tie keeps the earlier one.
        if (found && distance >= this->distance) {
            return 0;
        }
        found = true;
        this->distance = distance;
        // Bullet's normal points from the second object toward the first.
        if (wrap0->getCollisionObject() == &m_self) {
            // With the query object first, the normal already points toward it and the body is B.
            // In the other branch the roles swap, so the normal is negated and the point is read
            // from A.
            normal = point.m_normalWorldOnB;
            contactPoint = point.getPositionWorldOnB();
        } else {
            (void)wrap1;
            normal = -point.m_normalWorldOnB;
            contactPoint = point.getPositionWorldOnA();
        }
        return 0;
    }
    bool found = false;
    btScalar distance = 0;
    btVector3 normal{0, 1, 0};
    btVector3 contactPoint{0, 0, 0};

private:
    const btCollisionObject& m_self;
};

}  // namespace

bool NarrowPhaseQuery::CastRay(const RRayCast& ray, RayCastResult& hit) const {
    if (ray.direction == glm::vec3(0.0f)) {
        return false;
    }
    const btVector3 from = ToBt(ray.origin);
    // The end point lies one full direction away, so a ray of length 10 that hits after 4 reports
    // the fraction 0.4.
    const btVector3 to = ToBt(ray.origin + ray.direction);
    btCollisionWorld::ClosestRayResultCallback closest(from, to);
    // With all bits set, the ray matches any body whose own group and mask are nonzero.
    closest.m_collisionFilterGroup = btBroadphaseProxy::AllFilter;
    closest.m_collisionFilterMask = btBroadphaseProxy::AllFilter;
    m_world.world->rayTest(from, to, closest);
    if (!closest.hasHit() || closest.m_collisionObject == nullptr) {
        return false;
    }
    hit.bodyId = m_world.IdOf(*closest.m_collisionObject);
    hit.fraction = static_cast<float>(closest.m_closestHitFraction);
    return true;
}

bool NarrowPhaseQuery::CastShape(const Shape& shape, const glm::vec3& from, const glm::vec3& displacement,
                                 const ShapeQueryFilter& filter, ShapeCastResult& hit) const {
    // The convexity test must come before the cast to btConvexShape below, which is unchecked. A
    // zero displacement has no direction that a surface could oppose.
    if (!shape.collision || !shape.collision->isConvex() || displacement == glm::vec3(0.0f)) {
        return false;
    }
    const btVector3 start = ToBt(from + shape.centerOfMass);
    const btTransform fromTransform(btQuaternion::getIdentity(), start);
    const btTransform toTransform(btQuaternion::getIdentity(), start + ToBt(displacement));
    BlockingSweep sweep(ToBt(displacement), filter);
    m_world.world->convexSweepTest(static_cast<const btConvexShape*>(shape.collision.get()), fromTransform,
                                   toTransform, sweep);
    if (sweep.object == nullptr) {
        return false;
    }
    hit.bodyId = m_world.IdOf(*sweep.object);
    hit.fraction = static_cast<float>(sweep.m_closestHitFraction);
    hit.contactPoint = ToGlm(sweep.hitPoint);
    hit.normal = UnitOrUp(sweep.hitNormal);
    return true;
}

void NarrowPhaseQuery::CollideShape(const Shape& shape, const glm::vec3& position, float maxSeparationDistance,
                                    const ShapeQueryFilter& filter, std::vector<CollideShapeResult>& contacts) const {
    if (!shape.collision) {
        return;
    }
    // A temporary object that is never added to the world. It borrows the shape, which therefore
    // has to stay alive until the call returns.
    btCollisionObject self;
    self.setCollisionShape(shape.collision.get());
    self.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(position + shape.centerOfMass)));

    // Bullet's own contact query only looks at bodies whose bounds touch the
    // shape's; bodies up to the separation distance away are wanted too.
    btVector3 boundsMin;
    btVector3 boundsMax;
    shape.collision->getAabb(self.getWorldTransform(), boundsMin, boundsMax);
    const btVector3 margin(maxSeparationDistance, maxSeparationDistance, maxSeparationDistance);
    BoundsCollector nearby(filter);
    m_world.broadphase->aabbTest(boundsMin - margin, boundsMax + margin, nearby);

    const std::size_t first = contacts.size();
    for (const btCollisionObject* object : nearby.objects) {
        DeepestContact deepest(self);
        // Lets the pair test report separated surfaces too. The comparison after it is strict, so
        // a body exactly at the limit is left out.
        deepest.m_closestDistanceThreshold = maxSeparationDistance;
        m_world.world->contactPairTest(&self, const_cast<btCollisionObject*>(object), deepest);
        if (deepest.found && deepest.distance < maxSeparationDistance) {
            CollideShapeResult contact;
            contact.bodyId = m_world.IdOf(*object);
            contact.contactPoint = ToGlm(deepest.contactPoint);
            contact.normal = UnitOrUp(deepest.normal);
            contact.distance = static_cast<float>(deepest.distance);
            contacts.push_back(contact);
        }
    }
    // Sorts just the entries added here and leaves what the caller already had in place, so the
    // result does not depend on the order in which the broad phase visits bodies.
    std::sort(contacts.begin() + static_cast<std::ptrdiff_t>(first), contacts.end(),
              [](const CollideShapeResult& a, const CollideShapeResult& b) { return a.bodyId < b.bodyId; });
}

}  // namespace kavo::physics
