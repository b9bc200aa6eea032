/*
 * Turns the current cloth and rope particle positions into coloured line segments, appended to the
 * caller's list without clearing it. Cloth is read as a row-by-row grid, a rope as a chain, and
 * neither is changed.
 */
#include "engine/app/world/cloth_rope_debug_lines.h"

#include <glm/vec3.hpp>

#include "engine/physics/cloth/cloth_system.h"
#include "engine/physics/cloth/rope_system.h"

namespace kavo::app {

namespace {

DebugLine Line(const glm::vec3& from, const glm::vec3& to, float r, float g, float b, float a) {
    return DebugLine{from.x, from.y, from.z, to.x, to.y, to.z, r, g, b, a};
}

}  // namespace

void AppendClothAndRopeLines(const physics::ClothSystem* cloth, const physics::RopeSystem* rope,
                             std::vector<DebugLine>& lines) {
    if (cloth != nullptr) {
        for (const physics::ClothPiece& piece : cloth->pieces) {
            const std::vector<physics::ClothParticle>& p = piece.particles;
            // A grid larger than its particle list draws only what exists.
            const auto at = [&](std::size_t x, std::size_t y) { return x + y * std::size_t{piece.width}; };
            // Each particle links only to its right and lower neighbour, so no edge is drawn
            // twice: a full 3 by 2 grid gives 4 horizontal and 3 vertical lines.
            for (std::size_t y = 0; y < piece.height; ++y) {
                for (std::size_t x = 0; x < piece.width; ++x) {
                    if (at(x, y) >= p.size()) {
                        continue;
                    }
                    // The width test matters because index x + 1 at the end of a row is the first
                    // particle of the next row.
                    if (x + 1 < piece.width && at(x + 1, y) < p.size()) {
                        lines.push_back(Line(p[at(x, y)].position, p[at(x + 1, y)].position, 0.9f, 0.9f, 0.9f, 0.8f));
                    }
                    if (y + 1 < piece.height && at(x, y + 1) < p.size()) {
                        lines.push_back(Line(p[at(x, y)].position, p[at(x, y + 1)].position, 0.9f, 0.9f, 0.9f, 0.8f));
                    }
                }
            }
        }
    }
    if (rope != nullptr) {
        for (const physics::Rope& r : rope->ropes) {
            // Written as i + 1 so that an empty rope does not underflow the unsigned size; n
            // particles give n - 1 segments.
            for (std::size_t i = 0; i + 1 < r.particles.size(); ++i) {
                lines.push_back(Line(r.particles[i].position, r.particles[i + 1].position, 0.8f, 0.6f, 0.2f, 1.0f));
            }
        }
    }
}

}  // namespace kavo::app
