#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/ecs/entity_id.h"
#include "engine/gameplay/shatter_blast.h"
#include "engine/gameplay/shatter_body_set.h"
#include "engine/gameplay/shatter_impulse.h"
#include "engine/gameplay/shatter_node.h"

namespace kavo::gameplay {

/// An object prepared for shattering: a triangle mesh in world positions and
/// a hierarchy of nodes (a root and its pieces) that own its triangles. Nodes
/// break from blast damage or when they lose their connection to an
/// anchored node; broken nodes get bodies through the body set. Every pass
/// over nodes goes parents first (by depth, then id). Main thread only; not
/// copyable, since its body set points back at it.
class ShatterDestructible {
public:
    /// An empty object: no mesh, nodes or pieces; origin 0; the body set
    /// bound to this object and to no physics world.
    [[nodiscard]] static std::unique_ptr<ShatterDestructible> Create();

    ShatterDestructible(const ShatterDestructible&) = delete;
    ShatterDestructible& operator=(const ShatterDestructible&) = delete;

    /// Appends a cube of the given half extent around `centre`: six faces of
    /// 4 x 4 vertices (not shared between faces), 3 x 3 quads of two
    /// triangles each. Returns the triangles appended (108).
    std::uint32_t AddBoxMesh(const glm::vec3& centre, float halfExtent);

    /// Stores the node under its id, replacing a node of that id, and lists
    /// it among its parent's children when the parent exists.
    void AddNode(const ShatterNode& node);
    /// The stored node of an id, or null.
    [[nodiscard]] const ShatterNode* FindNode(std::uint32_t id) const;
    [[nodiscard]] ShatterNode* FindNode(std::uint32_t id);
    /// A copy of every node, sorted by depth, then id.
    [[nodiscard]] std::vector<ShatterNode> GetNodes() const;
    /// The ids of the nodes without children, ascending.
    [[nodiscard]] std::vector<std::uint32_t> GetLeafNodes() const;

    /// Adds the blast's damage with its falloff to every intact node and
    /// breaks the unanchored ones that reach their threshold. Returns the ids
    /// broken by it; nothing for a radius or damage <= 0.
    std::vector<std::uint32_t> ApplyDamage(const ShatterBlast& blast);
    /// True when the node is anchored or its intact parent is connected; an
    /// unknown id, or a loop in the parent links, is not connected.
    [[nodiscard]] bool IsConnectedToAnchor(std::uint32_t id) const;
    /// Breaks every intact node that is no longer connected; returns their ids.
    std::vector<std::uint32_t> FindDetachedNodes();
    /// The impulses for the broken nodes within the parameters' reach.
    [[nodiscard]] std::vector<ShatterImpulse> ComputeImpulses(const ShatterImpulseParams& params) const;

    [[nodiscard]] const std::vector<glm::vec3>& GetVertices() const { return m_vertices; }
    [[nodiscard]] const std::vector<std::uint32_t>& GetIndices() const { return m_indices; }
    /// Node positions by id: -1 where no node has the id.
    [[nodiscard]] const std::vector<std::int32_t>& GetNodeSlots() const { return m_nodeSlots; }
    [[nodiscard]] ShatterBodySet& GetBodies() { return m_bodies; }
    [[nodiscard]] const ShatterBodySet& GetBodies() const { return m_bodies; }
    [[nodiscard]] const glm::vec3& GetOrigin() const { return m_origin; }
    void SetOrigin(const glm::vec3& origin) { m_origin = origin; }
    /// The node ids shown as entities.
    [[nodiscard]] const std::vector<std::uint32_t>& GetPieceIds() const { return m_pieceIds; }
    void SetPieceIds(std::vector<std::uint32_t> ids) { m_pieceIds = std::move(ids); }
    /// Node id to the entity that shows it.
    [[nodiscard]] std::unordered_map<std::uint32_t, EntityID>& GetPieceEntities() { return m_pieceEntities; }
    [[nodiscard]] const std::unordered_map<std::uint32_t, EntityID>& GetPieceEntities() const { return m_pieceEntities; }

private:
    ShatterDestructible();
    // One connection answer per id, kept for the length of one detachment pass.
    [[nodiscard]] bool ResolveConnection(std::uint32_t id, std::vector<std::uint8_t>& memo) const;

    std::vector<glm::vec3> m_vertices;
    std::vector<std::uint32_t> m_indices;
    std::vector<ShatterNode> m_nodes;       // insertion order
    std::vector<std::int32_t> m_nodeSlots;  // by node id
    ShatterBodySet m_bodies;
    glm::vec3 m_origin{0.0f};
    std::vector<std::uint32_t> m_pieceIds;
    std::unordered_map<std::uint32_t, EntityID> m_pieceEntities;
};

}  // namespace kavo::gameplay
