/*
 * Holds a mesh and a tree of nodes that break under damage. ApplyDamage breaks nodes whose
 * gathered damage reaches their threshold, FindDetachedNodes then breaks those left without an
 * unbroken chain of parents up to an anchor, and ComputeImpulses works out a push for each broken
 * node in reach. Nodes lie in the order they were added, with a slot table from id to position;
 * passes that must be repeatable go through GetNodes, a copy sorted by depth and id.
 */
#include "engine/gameplay/shatter_destructible.h"

#include <algorithm>
#include <cmath>

namespace kavo::gameplay {

namespace {

float Distance(const glm::vec3& a, const glm::vec3& b) {
    const glm::vec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// A zero vector stays zero instead of becoming NaN through a division by 0.
glm::vec3 Normalised(const glm::vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? v / length : glm::vec3(0.0f);
}

// A direction from the node id alone: 64-bit FNV-1a over its four bytes, low
// byte first, with the seed folded into the offset basis.
glm::vec3 HashedDirection(std::uint32_t id, std::uint64_t seed) {
    std::uint64_t h = 14695981039346656037ull ^ seed;
    for (int byte = 0; byte < 4; ++byte) {
        h ^= (id >> (8 * byte)) & 0xFFu;
        h *= 1099511628211ull;
    }
    // Maps 24 bits onto [-1, 1]: 0 gives -1 and 0xFFFFFF, which is 16777215, gives 1.
    const auto unit = [](std::uint64_t bits) { return static_cast<float>(bits) / 16777215.0f * 2.0f - 1.0f; };
    // The top 22 bits reach only a quarter of the range: z stays in [-1, -0.5].
    return glm::vec3(unit(h & 0xFFFFFFu), unit((h >> 21) & 0xFFFFFFu), unit(h >> 42));
}

// States of the memo in ResolveConnection. kVisiting marks nodes on the chain being walked, so
// meeting one again reveals a loop.
enum : std::uint8_t { kUnknown = 0, kVisiting, kConnected, kDetached };

}  // namespace

// The body set keeps this pointer, so the object must stay at its address.
ShatterDestructible::ShatterDestructible() { m_bodies.BindOwner(this); }

std::unique_ptr<ShatterDestructible> ShatterDestructible::Create() {
    return std::unique_ptr<ShatterDestructible>(new ShatterDestructible());
}

// Appends six faces of 4 x 4 vertices and 3 x 3 cells with two triangles each: 96 vertices, and
// 108 triangles returned. Faces share no vertices, so those along the box edges are repeated.
std::uint32_t ShatterDestructible::AddBoxMesh(const glm::vec3& centre, float halfExtent) {
    const float h = halfExtent;
    const float side = 2.0f * h;
    const glm::vec3 m = centre - glm::vec3(h);
    struct Face {
        glm::vec3 corner, a, b;
    };
    const glm::vec3 x(side, 0.0f, 0.0f), y(0.0f, side, 0.0f), z(0.0f, 0.0f, side);
    const Face faces[6] = {
        {m, x, y},     {m + z, x, y},  // z = -h, z = +h
        {m, z, y},     {m + x, z, y},  // x = -h, x = +h
        {m, x, z},     {m + y, x, z},  // y = -h, y = +h
    };
    std::uint32_t triangles = 0;
    for (const Face& face : faces) {
        // Indices count from the vertices already present, so further boxes can be added to the
        // same mesh.
        const auto base = static_cast<std::uint32_t>(m_vertices.size());
        for (int i = 0; i <= 3; ++i) {
            for (int j = 0; j <= 3; ++j) {
                m_vertices.push_back(face.corner + face.b * (static_cast<float>(i) / 3.0f) +
                                     face.a * (static_cast<float>(j) / 3.0f));
            }
        }
        // Vertices lie row by row, four to a row: v(2, 1) is base + 9.
        const auto v = [base](int i, int j) { return base + static_cast<std::uint32_t>(i * 4 + j); };
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                m_indices.insert(m_indices.end(), {v(i, j), v(i, j + 1), v(i + 1, j + 1)});
                m_indices.insert(m_indices.end(), {v(i, j), v(i + 1, j + 1), v(i + 1, j)});
                triangles += 2;
            }
        }
    }
    return triangles;
}

// A node with a known id replaces the old one, children list included. The parent must already be
// present to receive the link; one added later has just the children it brings itself.
void ShatterDestructible::AddNode(const ShatterNode& node) {
    if (node.id >= m_nodeSlots.size()) {
        m_nodeSlots.resize(std::size_t{node.id} + 1, -1);
    }
    if (m_nodeSlots[node.id] >= 0) {
        m_nodes[static_cast<std::size_t>(m_nodeSlots[node.id])] = node;
    } else {
        m_nodeSlots[node.id] = static_cast<std::int32_t>(m_nodes.size());
        m_nodes.push_back(node);
    }
    // Looked up after the push_back, which may move the nodes and leave an earlier pointer
    // dangling.
    if (ShatterNode* parent = FindNode(node.parent)) {
        if (std::find(parent->children.begin(), parent->children.end(), node.id) == parent->children.end()) {
            parent->children.push_back(node.id);
        }
    }
}

const ShatterNode* ShatterDestructible::FindNode(std::uint32_t id) const {
    return id < m_nodeSlots.size() && m_nodeSlots[id] >= 0 ? &m_nodes[static_cast<std::size_t>(m_nodeSlots[id])]
                                                           : nullptr;
}

ShatterNode* ShatterDestructible::FindNode(std::uint32_t id) {
    return const_cast<ShatterNode*>(static_cast<const ShatterDestructible*>(this)->FindNode(id));
}

std::vector<ShatterNode> ShatterDestructible::GetNodes() const {
    std::vector<ShatterNode> nodes = m_nodes;
    std::sort(nodes.begin(), nodes.end(), [](const ShatterNode& a, const ShatterNode& b) {
        return a.depth != b.depth ? a.depth < b.depth : a.id < b.id;
    });
    return nodes;
}

std::vector<std::uint32_t> ShatterDestructible::GetLeafNodes() const {
    std::vector<std::uint32_t> leaves;
    for (const ShatterNode& node : m_nodes) {
        if (node.children.empty()) {
            leaves.push_back(node.id);
        }
    }
    std::sort(leaves.begin(), leaves.end());
    return leaves;
}

std::vector<std::uint32_t> ShatterDestructible::ApplyDamage(const ShatterBlast& blast) {
    std::vector<std::uint32_t> broken;
    // Written as negated comparisons so that NaN is turned away as well.
    if (!(blast.radius > 0.0f) || !(blast.damage > 0.0f)) {
        return broken;
    }
    for (const ShatterNode& ordered : GetNodes()) {
        // The loop runs over a sorted copy, so changes must go to the stored node found by id.
        ShatterNode& node = *FindNode(ordered.id);
        if (node.broken) {
            continue;
        }
        const float dist = Distance(node.position, blast.centre);
        // Radius 4 and distance 1 give 0.75, so a blast of 100 adds 75 damage.
        const float falloff = dist >= blast.radius ? 0.0f : dist <= 0.0f ? 1.0f : 1.0f - dist / blast.radius;
        if (falloff > 0.0f) {
            node.damage += falloff * blast.damage;
            // Damage adds up over blasts: with a threshold of 100, two hits of 60 break the node
            // at the second. Anchored nodes gather damage but do not break here.
            if (!node.anchored && node.damage >= node.threshold) {
                node.broken = true;
                broken.push_back(node.id);
            }
        }
    }
    return broken;
}

bool ShatterDestructible::ResolveConnection(std::uint32_t id, std::vector<std::uint8_t>& memo) const {
    // Walks up the parent links without recursion (hierarchies may be deep),
    // then writes the answer down the walked chain.
    std::vector<std::uint32_t> chain;
    bool connected = false;
    std::uint32_t current = id;
    while (true) {
        // Must come before the memo is read: an id without a node may lie past its end.
        const ShatterNode* node = FindNode(current);
        if (node == nullptr) {
            connected = false;
            break;
        }
        const std::uint8_t state = memo[current];
        // An answer from an earlier walk with the same memo ends this one early.
        if (state == kConnected || state == kDetached) {
            connected = state == kConnected;
            break;
        }
        if (state == kVisiting) {
            connected = false;  // a loop in the parent links
            break;
        }
        if (node->anchored) {
            memo[current] = kConnected;
            connected = true;
            break;
        }
        memo[current] = kVisiting;
        chain.push_back(current);
        const ShatterNode* parent = FindNode(node->parent);
        // A chain that ends at a node without a parent, or below a broken one, has met no anchor.
        if (parent == nullptr || parent->broken) {
            connected = false;
            break;
        }
        current = node->parent;
    }
    // Each walked node hangs from the next, so they all share the answer found at the top.
    for (const std::uint32_t walked : chain) {
        memo[walked] = connected ? kConnected : kDetached;
    }
    return connected;
}

bool ShatterDestructible::IsConnectedToAnchor(std::uint32_t id) const {
    std::vector<std::uint8_t> memo(m_nodeSlots.size(), kUnknown);
    return ResolveConnection(id, memo);
}

// One memo serves the whole pass. Breaking nodes along the way does not spoil it, since only nodes
// already found detached are broken, and the nodes hanging from them without an anchor of their
// own are detached too.
std::vector<std::uint32_t> ShatterDestructible::FindDetachedNodes() {
    std::vector<std::uint32_t> detached;
    std::vector<std::uint8_t> memo(m_nodeSlots.size(), kUnknown);
    for (const ShatterNode& ordered : GetNodes()) {
        ShatterNode& node = *FindNode(ordered.id);
        if (node.broken || ResolveConnection(node.id, memo)) {
            continue;
        }
        node.broken = true;
        detached.push_back(node.id);
    }
    return detached;
}

std::vector<ShatterImpulse> ShatterDestructible::ComputeImpulses(const ShatterImpulseParams& params) const {
    std::vector<ShatterImpulse> impulses;
    if (params.strength == 0.0f) {
        return impulses;
    }
    for (const ShatterNode& node : GetNodes()) {
        if (!node.broken) {
            continue;
        }
        const float dist = Distance(node.position, params.centre);
        // A radius of 0 or less means no falloff: each broken node gets the full strength at any
        // distance.
        float falloff = 1.0f;
        if (params.radius > 0.0f) {
            falloff = dist >= params.radius ? 0.0f : 1.0f - dist / params.radius;
        }
        if (!(falloff > 0.0f)) {
            continue;
        }
        glm::vec3 direction(0.0f);
        switch (params.mode) {
            case 0:
                direction = params.direction;
                break;
            case 1:
                // A node exactly on the centre has no outward direction and takes the given one
                // instead.
                direction = dist > 0.0f ? (node.position - params.centre) / dist : glm::vec3(0.0f);
                if (direction == glm::vec3(0.0f)) {
                    direction = params.direction;
                }
                break;
            case 2:
                // The same id and seed give the same direction on each call.
                direction = HashedDirection(node.id, params.seed);
                break;
            default:
                break;
        }
        // Normalising first makes the size depend on falloff and strength alone: strength 10 at
        // falloff 0.75 gives 7.5. A zero direction still adds an entry, with a zero impulse.
        impulses.push_back(ShatterImpulse{node.id, Normalised(direction) * falloff * params.strength});
    }
    return impulses;
}

}  // namespace kavo::gameplay
