/*
 * Looks up nodes and routes in an arena's navigation graph, by a linear scan and by Dijkstra's
 * search with a priority queue. A caller turns two world points into node indices with the
 * nearest-node lookup and hands them to the path search. The -1 of an empty graph may be passed on
 * as it is: it gives an empty path.
 */
#include "projects/OrlithHold/Source/rules/arena_def.h"
#include "projects/OrlithHold/Source/rules/horizontal_distance.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace orlith {

int ArenaDef::NearestNavNode(const glm::vec3& point) const {
    int best = -1;
    float bestDistance = 0.0f;
    for (std::size_t i = 0; i < navNodes.size(); ++i) {
        const float d = HorizontalDistance(navNodes[i].position, point);
        if (best < 0 || d < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    return best;
}

std::vector<int> ArenaDef::FindPath(int from, int to) const {
    const int count = static_cast<int>(navNodes.size());
    if (from < 0 || to < 0 || from >= count || to >= count) {
        return {};
    }
    std::vector<float> best(navNodes.size(), std::numeric_limits<float>::max());
    std::vector<int> previous(navNodes.size(), -1);
    using Entry = std::pair<float, int>;  // ordered by distance, then node index
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    best[static_cast<std::size_t>(from)] = 0.0f;
    open.emplace(0.0f, from);
    while (!open.empty()) {
        const auto [distance, node] = open.top();
        open.pop();
        // A node is queued again each time its distance improves, so an older, longer entry for it
        // is stale and skipped.
        if (distance > best[static_cast<std::size_t>(node)]) {
            continue;
        }
        if (node == to) {
            break;
        }
        const NavNode& here = navNodes[static_cast<std::size_t>(node)];
        for (const std::int32_t next : here.neighbours) {
            if (next < 0 || next >= count) {
                continue;
            }
            const float through = distance + HorizontalDistance(here.position, navNodes[static_cast<std::size_t>(next)].position);
            if (through < best[static_cast<std::size_t>(next)]) {
                best[static_cast<std::size_t>(next)] = through;
                previous[static_cast<std::size_t>(next)] = node;
                open.emplace(through, next);
            }
        }
    }
    // When both ends are the same node, no predecessor is set and the result is that single node.
    if (from != to && previous[static_cast<std::size_t>(to)] < 0) {
        return {};
    }
    std::vector<int> path;
    // Follows the predecessors back from the goal, so a route 0, 3, 5 is collected as 5, 3, 0 and
    // then reversed.
    for (int node = to; node != from; node = previous[static_cast<std::size_t>(node)]) {
        path.push_back(node);
    }
    path.push_back(from);
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace orlith
