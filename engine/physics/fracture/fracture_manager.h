#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/physics/fracture/fracture_request.h"
#include "engine/physics/fracture/fracture_result.h"

namespace kavo::physics {

/// The most fragments one request makes, whatever its count or pattern. All
/// of them start inside one small box, so fragments launched into each other
/// all touch at once: contacts grow with the square of the count (1024
/// fragments thrown inwards held a gigabyte of contacts; 256 hold tens of
/// megabytes).
inline constexpr std::uint32_t kMaxFractureFragments = 256;

/// Turns fracture requests into debris lists. It creates no entities and
/// holds no bodies: the caller spawns one entity per fragment. Every request
/// restarts the calling thread's Mersenne twister from the seed, so equal
/// inputs give equal fragments. Main thread only.
class FractureManager {
public:
    /// The fragments of the request's pattern for an object at `objectCenter`
    /// with box half extents `objectHalfExtents`, hit at `impactPoint`.
    /// Positions are relative to the object's centre. At most
    /// kMaxFractureFragments fragments are made (and room for no more is
    /// taken). A pattern above 3, a count of 0, a centre or impact point
    /// outside the world (world_bounds.h), half extents that are negative, not
    /// finite or wider than the world, a launch strength beyond
    /// kMaxLaunchSpeed or a fragment mass that is negative or not finite give
    /// no fragments; the result still carries the impact point, normal and
    /// total mass.
    [[nodiscard]] FractureResult GenerateDebris(const FractureRequest& request, const glm::vec3& objectCenter,
                                                const glm::vec3& objectHalfExtents, const glm::vec3& impactPoint,
                                                const glm::vec3& impactNormal) const;

    /// Fragments still alive as far as the debris system knows; it lowers
    /// this for every debris entity it destroys, never below 0.
    [[nodiscard]] std::uint32_t GetActiveCount() const { return m_activeCount; }
    void SetActiveCount(std::uint32_t count) { m_activeCount = count; }
    /// Lowers the active count by one unless it is 0.
    void ReleaseFragment();

    [[nodiscard]] std::uint32_t GetSeed() const { return m_seed; }
    void SetSeed(std::uint32_t seed) { m_seed = seed; }

private:
    std::uint32_t m_activeCount = 0;
    std::uint32_t m_seed = 1337;
};

}  // namespace kavo::physics
