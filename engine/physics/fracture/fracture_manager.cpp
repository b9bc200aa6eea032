#include "engine/physics/fracture/fracture_manager.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/physics/world_bounds.h"

namespace kavo::physics {

namespace {

// One generator per thread, restarted from the manager's seed by every request.
std::mt19937& Generator() {
    thread_local std::mt19937 generator;
    return generator;
}

// A value in [0, 1) with 24 bits of resolution.
float UnitDraw(std::mt19937& generator) { return static_cast<float>(generator() >> 8) * 5.9604645e-8f; }

float Length(const glm::vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

bool IsAllowedHalfExtent(float e) { return e >= 0.0f && e <= kWorldRadius; }  // NaN fails both

// Every input that shapes the fragments: far or non-finite values would hand
// the physics world bodies it cannot simulate.
bool IsAllowedRequest(const FractureRequest& request, const glm::vec3& objectCenter, const glm::vec3& halfExtents,
                      const glm::vec3& impactPoint) {
    return IsInsideWorld(objectCenter) && IsInsideWorld(impactPoint) && IsAllowedHalfExtent(halfExtents.x) &&
           IsAllowedHalfExtent(halfExtents.y) && IsAllowedHalfExtent(halfExtents.z) &&
           IsLaunchSpeedAllowed(request.launchStrength) && request.fragmentMass >= 0.0f &&
           std::isfinite(request.fragmentMass);
}

// The smallest g with g^3 >= t: the cells per axis of a grid of t cells,
// counted in integers so a perfect cube never rounds up to the next size.
std::uint64_t CellsPerAxis(std::uint64_t t) {
    std::uint64_t g = static_cast<std::uint64_t>(std::cbrt(static_cast<double>(t)));
    while (g > 0 && g * g * g >= t) {
        --g;
    }
    while (g * g * g < t) {
        ++g;
    }
    return g;
}

void Scatter(std::mt19937& rng, std::uint32_t n, const glm::vec3& e, const glm::vec3& p, float s,
             std::vector<FractureFragment>& out) {
    const float rootN = std::cbrt(static_cast<float>(n));
    for (std::uint32_t i = 0; i < n; ++i) {
        FractureFragment f;
        // Drawn z first, then y, then x.
        f.position.z = UnitDraw(rng) * (2.0f * e.z) - e.z;
        f.position.y = UnitDraw(rng) * (2.0f * e.y) - e.y;
        f.position.x = UnitDraw(rng) * (2.0f * e.x) - e.x;
        const float c = UnitDraw(rng) * 0.6f + 0.6f;
        f.halfExtents = e * c / rootN;
        const glm::vec3 d = f.position - p;
        const float length = Length(d);
        glm::vec3 dir;
        if (length > 0.001f) {
            dir = d / length;
        } else {
            // A fragment at the impact point flies up and to some side; this
            // direction is left unnormalised.
            dir.z = UnitDraw(rng) * 2.0f - 1.0f;
            dir.y = UnitDraw(rng) * 0.5f + 0.5f;
            dir.x = UnitDraw(rng) * 2.0f - 1.0f;
        }
        const float k = UnitDraw(rng) + 0.5f;
        f.velocity = glm::vec3(dir.x * s * k, dir.y * s * k + 0.3f * s, dir.z * s * k);
        out.push_back(f);
    }
}

void Grid(std::mt19937& rng, std::uint64_t target, const glm::vec3& e, float s, std::vector<FractureFragment>& out) {
    const std::uint64_t g = CellsPerAxis(target);
    const glm::vec3 cell = 2.0f * e / static_cast<float>(g);
    for (std::uint64_t i = 0; i < g; ++i) {
        for (std::uint64_t j = 0; j < g; ++j) {
            for (std::uint64_t k = 0; k < g; ++k) {
                if (out.size() >= target) {
                    return;
                }
                FractureFragment f;
                f.position = glm::vec3((static_cast<float>(i) + 0.5f) * cell.x - e.x,
                                       (static_cast<float>(j) + 0.5f) * cell.y - e.y,
                                       (static_cast<float>(k) + 0.5f) * cell.z - e.z);
                f.halfExtents = cell * 0.45f;
                const glm::vec3 q = f.position + glm::vec3(0.001f);
                const glm::vec3 dir = q / Length(q);
                const float b = UnitDraw(rng) * 0.7f + 0.3f;
                f.velocity = dir * s * b;
                out.push_back(f);
            }
        }
    }
}

void Ring(std::mt19937& rng, std::uint32_t n, const glm::vec3& e, const glm::vec3& p, float s,
          std::vector<FractureFragment>& out) {
    const float r = Length(e) * 0.5f;
    const float rootN = std::cbrt(static_cast<float>(n));
    for (std::uint32_t i = 0; i < n; ++i) {
        // 6.2831 rather than 2 pi to full precision: the ring's angles are
        // part of the debris a request reproduces.
        const float a = static_cast<float>(i) / static_cast<float>(n) * 6.2831f;
        const float jz = UnitDraw(rng);
        const float h = UnitDraw(rng);
        const float jx = UnitDraw(rng);
        FractureFragment f;
        f.position = glm::vec3(p.x + (jx * 0.5f + 0.5f) * r * std::cos(a), p.y - e.y / 2.0f + h * e.y,
                               p.z + (jz * 0.5f + 0.5f) * r * std::sin(a));
        const float w = UnitDraw(rng) * 0.5f + 0.5f;
        f.halfExtents = e * w / rootN;
        const float k = UnitDraw(rng) + 0.5f;
        f.velocity = glm::vec3(s * std::cos(a) * k, s * 0.5f * k, s * std::sin(a) * k);
        out.push_back(f);
    }
}

}  // namespace

FractureResult FractureManager::GenerateDebris(const FractureRequest& request, const glm::vec3& objectCenter,
                                               const glm::vec3& objectHalfExtents, const glm::vec3& impactPoint,
                                               const glm::vec3& impactNormal) const {
    std::mt19937& rng = Generator();
    rng.seed(m_seed);
    FractureResult result;
    result.impactPoint = impactPoint;
    result.impactNormal = impactNormal;
    result.totalMass = static_cast<float>(request.count) * request.fragmentMass;

    if (request.count == 0 || request.pattern > 3 ||
        !IsAllowedRequest(request, objectCenter, objectHalfExtents, impactPoint)) {
        return result;
    }
    // The cap holds before anything is drawn or reserved; a capped request is
    // laid out as a request for the capped count, so its fragments still
    // fill the whole box.
    const std::uint32_t n = std::min(request.count, kMaxFractureFragments);
    const glm::vec3& e = objectHalfExtents;
    const glm::vec3 p = impactPoint - objectCenter;
    const float s = request.launchStrength;
    const std::uint64_t asked = request.pattern == 3 ? std::uint64_t{request.count} * 2 : std::uint64_t{request.count};
    const std::uint64_t target = std::min<std::uint64_t>(asked, kMaxFractureFragments);
    result.fragments.reserve(target);
    switch (request.pattern) {
        case 0:
            Scatter(rng, n, e, p, s, result.fragments);
            break;
        case 1:
        case 3:
            Grid(rng, target, e, s, result.fragments);
            break;
        default:
            Ring(rng, n, e, p, s, result.fragments);
            break;
    }
    for (FractureFragment& fragment : result.fragments) {
        fragment.mass = request.fragmentMass;
    }
    return result;
}

void FractureManager::ReleaseFragment() {
    if (m_activeCount > 0) {
        --m_activeCount;
    }
}

}  // namespace kavo::physics
