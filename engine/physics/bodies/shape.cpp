/*
 * Builds collision shapes from plain dimensions or a point cloud. Each creator checks its input
 * first and returns an error text when it is unusable; otherwise it builds a Bullet shape and
 * wraps it with its volume and centre of mass. Spheres, boxes and capsules are symmetric about the
 * origin, so their centre stays zero. A hull is measured first and then stored around its
 * centroid, which has to be added back when the shape is placed.
 */
#include "engine/physics/bodies/shape.h"

#include <algorithm>
#include <cmath>

#include <LinearMath/btConvexHullComputer.h>
#include <fmt/format.h>

#include "engine/physics/private/bullet_math.h"
#include "engine/physics/private/bullet_shape.h"

namespace kavo::physics {

namespace {

constexpr float kPi = 3.14159265358979f;

// The finite test is needed because infinity is also greater than zero.
bool IsPositive(float value) { return std::isfinite(value) && value > 0.0f; }

ShapeResult Fail(std::string error) { return ShapeResult{nullptr, std::move(error)}; }

ShapeResult Made(std::unique_ptr<btCollisionShape> collision, float volume, glm::vec3 centerOfMass = {}) {
    auto shape = std::make_shared<Shape>();
    shape->collision = std::move(collision);
    shape->volume = volume;
    shape->centerOfMass = centerOfMass;
    return ShapeResult{std::move(shape), {}};
}

// Volume and centroid of a closed hull, from the tetrahedra its faces make
// with a point inside it.
struct HullSolid {
    double volume = 0.0;
    btVector3 centroid{0, 0, 0};
};

// The mean of the vertices lies inside a convex hull, so the tetrahedra from it to the face
// triangles fill the hull without overlap. A unit cube with square faces gives 12 tetrahedra of
// 1/12 each, volume 1.
HullSolid MeasureHull(const btConvexHullComputer& hull) {
    HullSolid solid;
    btVector3 inside(0, 0, 0);
    for (int i = 0; i < hull.vertices.size(); ++i) {
        inside += hull.vertices[i];
    }
    inside /= static_cast<btScalar>(std::max(1, hull.vertices.size()));
    btVector3 weighted(0, 0, 0);
    for (int f = 0; f < hull.faces.size(); ++f) {
        // Faces are planar polygons: fan them into triangles.
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btVector3& a = hull.vertices[first->getSourceVertex()];
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        // The edge leaving a is skipped and the loop ends at the edge returning to it, so a face
        // of n corners yields n - 2 triangles.
        while (edge->getTargetVertex() != first->getSourceVertex()) {
            const btVector3& b = hull.vertices[edge->getSourceVertex()];
            const btVector3& c = hull.vertices[edge->getTargetVertex()];
            const double v = std::abs(static_cast<double>((a - inside).dot((b - inside).cross(c - inside)))) / 6.0;
            solid.volume += v;
            weighted += (inside + a + b + c) * static_cast<btScalar>(0.25 * v);
            edge = edge->getNextEdgeOfFace();
        }
    }
    solid.centroid = solid.volume > 0.0 ? weighted / static_cast<btScalar>(solid.volume) : inside;
    return solid;
}

}  // namespace

ShapeResult CreateSphereShape(float radius) {
    if (!IsPositive(radius)) {
        return Fail(fmt::format("sphere radius {} is not a positive number", radius));
    }
    return Made(std::make_unique<btSphereShape>(radius), 4.0f / 3.0f * kPi * radius * radius * radius);
}

ShapeResult CreateBoxShape(const glm::vec3& halfExtents, float convexRadius) {
    if (!IsPositive(halfExtents.x) || !IsPositive(halfExtents.y) || !IsPositive(halfExtents.z)) {
        return Fail(fmt::format("box half extents ({}, {}, {}) are not positive numbers", halfExtents.x,
                                halfExtents.y, halfExtents.z));
    }
    auto box = std::make_unique<btBoxShape>(ToBt(halfExtents));
    // The rounding never exceeds the box's thinnest half extent.
    const float smallest = std::min({halfExtents.x, halfExtents.y, halfExtents.z});
    // Half extents of (0.03, 1, 1) cut a radius of 0.05 down to 0.03. The volume below ignores the
    // rounding.
    box->setMargin(std::clamp(convexRadius, 0.0f, smallest));
    return Made(std::move(box), 8.0f * halfExtents.x * halfExtents.y * halfExtents.z);
}

ShapeResult CreateCapsuleShape(float halfHeight, float radius) {
    if (!IsPositive(radius) || !std::isfinite(halfHeight) || halfHeight < 0.0f) {
        return Fail(fmt::format("capsule radius {} and half height {} are not valid", radius, halfHeight));
    }
    const float volume = kPi * radius * radius * 2.0f * halfHeight + 4.0f / 3.0f * kPi * radius * radius * radius;
    // Bullet expects the full distance between the cap centres, hence the doubling. A half height
    // of 0 is accepted and leaves the volume of a sphere.
    return Made(std::make_unique<btCapsuleShape>(radius, 2.0f * halfHeight), volume);
}

ShapeResult CreateConvexHullShape(const ConvexHullShapeSettings& settings) {
    const std::vector<glm::vec3>& points = settings.points;
    if (points.size() < 4) {
        return Fail(fmt::format("too few points ({}; a hull needs at least 4)", points.size()));
    }
    for (const glm::vec3& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return Fail("a point is not a finite number");
        }
    }
    const int count = static_cast<int>(points.size());
    btConvexHullComputer exact;
    exact.compute(&points[0].x, sizeof(glm::vec3), count, 0.0f, 0.0f);
    const HullSolid solid = MeasureHull(exact);
    const double tolerance = std::max(1e-6, static_cast<double>(settings.hullTolerance));
    // The default tolerance of 0.001 rejects hulls of about 1e-9 cubic metres or less; a solid
    // also needs at least four faces.
    if (exact.faces.size() < 4 || solid.volume <= tolerance * tolerance * tolerance) {
        return Fail("the points span no volume (they are coplanar or collinear)");
    }

    // The collision hull is the point hull shrunk by the convex radius and
    // rounded by the same amount, so its surface stays at the points while
    // its edges are rounded. Small hulls shrink less.
    btConvexHullComputer shrunk;
    // The last argument limits the shrink to a quarter of the hull's inner radius: an inner radius
    // of 0.1 allows 0.025 at most. If shrinking fails or leaves fewer than four vertices, the
    // exact hull is used with no margin.
    const btScalar radius = shrunk.compute(&points[0].x, sizeof(glm::vec3), count,
                                           std::max(0.0f, settings.maxConvexRadius), 0.25f);
    const btConvexHullComputer& source = radius > 0 && shrunk.vertices.size() >= 4 ? shrunk : exact;
    auto hull = std::make_unique<btConvexHullShape>();
    // Bullet places bodies at their centre of mass: the hull is stored around it.
    for (int i = 0; i < source.vertices.size(); ++i) {
        // The centroid of the exact hull is subtracted even from shrunk vertices, so both variants
        // share one centre. Passing false delays the bounds, which recalcLocalAabb then computes
        // once.
        hull->addPoint(source.vertices[i] - solid.centroid, false);
    }
    hull->recalcLocalAabb();
    hull->setMargin(&source == &shrunk ? radius : 0.0f);
    return Made(std::move(hull), static_cast<float>(solid.volume), ToGlm(solid.centroid));
}

float GetShapeVolume(const Shape& shape) { return shape.volume; }

}  // namespace kavo::physics
