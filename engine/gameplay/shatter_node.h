#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::gameplay {

/// Id of no node (a root's parent).
inline constexpr std::uint32_t kNoShatterNode = 0xFFFFFFFFu;

/// One piece of a shatter destructible's hierarchy: the root or a piece of
/// it, with the mesh triangles it owns and the damage it has taken.
struct ShatterNode {
    std::uint32_t id = 0;
    std::uint32_t parent = kNoShatterNode;
    std::uint32_t depth = 0;  // 0 for the root, parent's depth + 1
    glm::vec3 position{0.0f};  // world position of the piece's centre
    float radius = 0.0f;       // bounding sphere around the centre
    float damage = 0.0f;       // accumulated, only grows
    float threshold = 1.0f;    // damage at which the node breaks
    bool anchored = false;     // never breaks from damage; keeps its children connected
    bool broken = false;
    std::vector<std::uint32_t> children;   // node ids
    std::vector<std::uint32_t> triangles;  // triangle t uses indices 3t, 3t + 1, 3t + 2
};

}  // namespace kavo::gameplay
