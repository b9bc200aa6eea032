#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace orlith {

/// A box of the arena: a platform to stand on or a cover block.
struct ArenaBox {
    std::string name;
    glm::vec3 center{0.0f};
    glm::vec3 size{0.0f};  // full edge lengths, m
};

/// A capture point.
struct OrlithDef {
    std::string name;
    glm::vec3 position{0.0f};
    float radius = 3.5f;  // capture radius, measured horizontally, m
};

/// One of the two teams.
struct TeamDef {
    std::string name;
    glm::vec3 color{1.0f, 1.0f, 1.0f};  // 0..1 per channel, as written
    glm::vec3 spire{0.0f};              // where the team's spire stands
    std::vector<glm::vec3> spawns;      // at least one
};

/// A decorative model placed in the arena.
struct DressingDef {
    std::string model;  // a model name the presentation looks up
    glm::vec3 position{0.0f};
    float yaw = 0.0f;    // degrees
    float scale = 1.0f;
    std::uint8_t team = 255;  // 0 or 1 tints it in that team's colour; 255 none
};

/// A node of the bots' navigation graph.
struct NavNode {
    std::string id;
    glm::vec3 position{0.0f};
    std::vector<std::int32_t> neighbours;  // node indices, from the edges (both directions)
};

/// One arena: rules, colliders, capture points, teams, dressing and the
/// navigation graph. Read from arena.json; does not change during play.
struct ArenaDef {
    std::string name = "Arena";
    float killY = -12.0f;  // below this height a unit is rung out
    float matchSeconds = 360.0f;
    float spireMax = 100.0f;
    float chargePerOrlithPerSecond = 0.25f;
    float captureSeconds = 4.0f;
    float respawnSeconds = 3.0f;
    std::vector<ArenaBox> platforms;
    std::vector<ArenaBox> cover;
    std::vector<OrlithDef> orliths;
    std::array<TeamDef, 2> teams{};
    std::vector<NavNode> navNodes;
    std::vector<DressingDef> dressing;

    /// The index of the node nearest to the point in the horizontal plane
    /// (the lowest index on ties); -1 when there are no nodes.
    [[nodiscard]] int NearestNavNode(const glm::vec3& point) const;

    /// Node indices of a shortest path (horizontal edge lengths) from one
    /// node to another, both included; empty when either index is out of
    /// range or the goal cannot be reached.
    [[nodiscard]] std::vector<int> FindPath(int from, int to) const;
};

}  // namespace orlith
