#pragma once

#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// One decal of the DecalManager: a tinted unit box placed by `model`.
struct DecalEntry {
    std::array<std::uint8_t, 48> leadingBlock{};  // carried for game code; neither update nor draw reads it
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};      // linear RGBA tint
    float lifetime = 0.0f;                        // seconds; 0 or below: permanent
    float age = 0.0f;                             // seconds lived; advanced only when lifetime > 0
    glm::mat4 decalMatrix{1.0f};                  // copied into the draw record, not read by the draw
    glm::mat4 model{1.0f};                        // world transform of the unit box drawn for the decal
};

}  // namespace kavo::rhi
