#pragma once

// Geometry of the renderer's debug lines: the thin box each segment is drawn
// as, and the line sets of the frame's debug gizmos (frozen frustum,
// reflection-probe circles).

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/render/debug_line.h"

namespace kavo::rhi {

/// Segments drawn by one DrawDebugLines call at most.
inline constexpr std::uint32_t kMaxDebugLinesPerCall = 2048;
/// Segments shorter than this are not drawn.
inline constexpr float kMinDebugLineLength = 0.001f;
/// Thickness of a line box across the segment, world units.
inline constexpr float kDebugLineThickness = 0.02f;

/// Model matrix that stretches the unit box (edge 1, centred) over the segment,
/// 0.02 thick across it; nothing for a segment shorter than 0.001.
[[nodiscard]] std::optional<glm::mat4> DebugLineBoxMatrix(const DebugLine& line);

/// One segment to draw: its box matrix and colour.
struct DebugLineDraw {
    glm::mat4 model{1.0f};
    glm::vec4 color{1.0f};
};

/// The draws of one DrawDebugLines call: the first 2048 segments, short ones
/// skipped, in order.
[[nodiscard]] std::vector<DebugLineDraw> BuildDebugLineDraws(const DebugLine* lines, std::uint32_t count);

/// The twelve edges of a view-projection's clip volume (depth 0..1) in world
/// space: four near, four far, four joining.
void AppendFrustumLines(const glm::mat4& viewProj, const glm::vec4& color, std::vector<DebugLine>& out);

/// Three circles (XZ, XY, YZ planes, 32 segments each, interleaved) of radius
/// max(radius, 0.01) around a reflection probe.
void AppendReflectionProbeGizmo(const glm::vec3& position, float influenceRadius, bool enabled,
                                std::vector<DebugLine>& out);

}  // namespace kavo::rhi
