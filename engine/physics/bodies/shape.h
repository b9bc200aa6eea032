#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::physics {

/// A collision shape, immutable once made; bodies and queries share it. Its
/// contents are private to the physics layer.
class Shape;
using ShapeRef = std::shared_ptr<const Shape>;

/// The outcome of making a shape: the shape, or the reason there is none.
struct ShapeResult {
    ShapeRef shape;
    std::string error;  // set when shape is null

    [[nodiscard]] bool IsValid() const { return shape != nullptr; }
};

/// Density every shape is given: kilograms per cubic metre.
inline constexpr float kDefaultShapeDensity = 1000.0f;

/// How a convex hull is made from a point cloud.
struct ConvexHullShapeSettings {
    std::vector<glm::vec3> points;
    float maxConvexRadius = 0.05f;       // rounding of the hull's edges, metres
    float maxErrorConvexRadius = 0.05f;  // how far the rounding may deviate from the points, metres
    float hullTolerance = 0.001f;        // points closer than this to the hull are dropped, metres
};

/// A sphere around the origin. Fails for a radius that is not positive and finite.
[[nodiscard]] ShapeResult CreateSphereShape(float radius);
/// A box around the origin with rounded edges (the radius is reduced to fit
/// small boxes). Fails for half extents that are not positive and finite.
[[nodiscard]] ShapeResult CreateBoxShape(const glm::vec3& halfExtents, float convexRadius = 0.05f);
/// A capsule along y around the origin: a cylinder of 2 x halfHeight capped
/// by half spheres. Fails for a radius that is not positive or a half height
/// below 0.
[[nodiscard]] ShapeResult CreateCapsuleShape(float halfHeight, float radius);
/// The convex hull of the points, kept at the points' own coordinates.
/// Fails for fewer than four points, points that span no volume, or points
/// that are not finite.
[[nodiscard]] ShapeResult CreateConvexHullShape(const ConvexHullShapeSettings& settings);

/// The shape's volume in cubic metres.
[[nodiscard]] float GetShapeVolume(const Shape& shape);

}  // namespace kavo::physics
