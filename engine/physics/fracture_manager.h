#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/physics/fracture_request.h"
#include "engine/physics/fracture_result.h"

namespace kavo::physics {

/// Turns fracture requests into debris lists. It creates no entities and
/// holds no bodies: the caller spawns one entity per fragment. Every request
/// restarts the calling thread's Mersenne twister from the seed, so equal
/// inputs give equal fragments. Main thread only.
class FractureManager {
public:
    /// The fragments of the request's pattern for an object at `objectCenter`
    /// with box half extents `objectHalfExtents`, hit at `impactPoint`.
    /// Positions are relative to the object's centre. A pattern above 3 or a
    /// count of 0 gives no fragments; the result still carries the impact
    /// point, normal and total mass.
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
