/*
 * Turns line segments into thin box matrices and builds the line sets of two gizmos. The Append
 * functions only add to the caller's list, so several gizmos can share one; BuildDebugLineDraws
 * takes segments as a plain array and asks DebugLineBoxMatrix for the matrix of each one within
 * its limit. No state is kept between calls.
 */
#include "engine/rhi/private/scene/debug_line_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace kavo::rhi {
namespace {

DebugLine MakeLine(const glm::vec3& from, const glm::vec3& to, const glm::vec4& c) {
    return DebugLine{from.x, from.y, from.z, to.x, to.y, to.z, c.r, c.g, c.b, c.a};
}

}  // namespace

std::optional<glm::mat4> DebugLineBoxMatrix(const DebugLine& line) {
    const glm::vec3 from(line.fromX, line.fromY, line.fromZ);
    const glm::vec3 to(line.toX, line.toY, line.toZ);
    const float length = glm::length(to - from);
    if (!(length >= kMinDebugLineLength)) {  // also drops NaN ends
        return std::nullopt;
    }
    const glm::vec3 dir = (to - from) / length;
    // The reference axis must not be parallel to the segment, or the cross product would be zero
    // and normalize would yield NaN. A segment from (0,0,0) to (0,2,0) has dir.y = 1, so X is
    // taken, giving side (0,0,-1) and up (1,0,0).
    const glm::vec3 ref = std::fabs(dir.y) < 0.99f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 side = glm::normalize(glm::cross(dir, ref));
    const glm::vec3 up = glm::cross(side, dir);
    glm::mat4 model(1.0f);
    model[0] = glm::vec4(side * kDebugLineThickness, 0.0f);
    model[1] = glm::vec4(up * kDebugLineThickness, 0.0f);
    // The unit box spans -0.5 to 0.5 on Z, so scaling by the full length around the midpoint
    // reaches exactly from one end to the other.
    model[2] = glm::vec4(dir * length, 0.0f);
    model[3] = glm::vec4((from + to) * 0.5f, 1.0f);
    return model;
}

std::vector<DebugLineDraw> BuildDebugLineDraws(const DebugLine* lines, std::uint32_t count) {
    std::vector<DebugLineDraw> draws;
    if (lines == nullptr) {
        return draws;
    }
    const std::uint32_t n = std::min(count, kMaxDebugLinesPerCall);
    draws.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const DebugLine& line = lines[i];
        if (const std::optional<glm::mat4> model = DebugLineBoxMatrix(line)) {
            draws.push_back({*model, glm::vec4(line.r, line.g, line.b, line.a)});
        }
    }
    return draws;
}

void AppendFrustumLines(const glm::mat4& viewProj, const glm::vec4& color, std::vector<DebugLine>& out) {
    const glm::mat4 inverse = glm::inverse(viewProj);
    // Corner order per plane: (-1,-1), (1,-1), (1,1), (-1,1); near plane first.
    std::array<glm::vec3, 8> corners{};
    const float xs[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float ys[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    for (int plane = 0; plane < 2; ++plane) {
        for (int i = 0; i < 4; ++i) {
            const glm::vec4 p = inverse * glm::vec4(xs[i], ys[i], static_cast<float>(plane), 1.0f);
            // Unprojected points are homogeneous, so the divide by w is what gives world
            // positions; viewProj must be invertible for this to hold.
            corners[plane * 4 + i] = glm::vec3(p) / p.w;
        }
    }
    for (int i = 0; i < 4; ++i) {
        // The modulo closes the loop: the last edge runs from corner 3 back to corner 0.
        out.push_back(MakeLine(corners[i], corners[(i + 1) % 4], color));
    }
    for (int i = 0; i < 4; ++i) {
        out.push_back(MakeLine(corners[4 + i], corners[4 + (i + 1) % 4], color));
    }
    for (int i = 0; i < 4; ++i) {
        out.push_back(MakeLine(corners[i], corners[4 + i], color));
    }
}

void AppendReflectionProbeGizmo(const glm::vec3& p, float influenceRadius, bool enabled, std::vector<DebugLine>& out) {
    // The clamp keeps a zero or negative radius visible: at 0.01 each of the 32 chords is about
    // 0.00196 long, still above kMinDebugLineLength.
    const float r = std::max(influenceRadius, 0.01f);
    const glm::vec4 color = enabled ? glm::vec4(0.25f, 0.85f, 1.0f, 1.0f) : glm::vec4(0.45f, 0.45f, 0.45f, 1.0f);
    constexpr int kSegments = 32;
    constexpr float kTwoPi = 6.28318530717958647692f;
    // Each probe adds 96 lines, so 21 probes (2016 lines) fit under kMaxDebugLinesPerCall and a
    // 22nd would be cut off partway.
    for (int i = 0; i < kSegments; ++i) {
        const float a0 = static_cast<float>(i) * kTwoPi / kSegments;
        const float a1 = static_cast<float>(i + 1) * kTwoPi / kSegments;
        const float c0 = r * std::cos(a0), s0 = r * std::sin(a0);
        const float c1 = r * std::cos(a1), s1 = r * std::sin(a1);
        out.push_back(MakeLine({p.x + c0, p.y, p.z + s0}, {p.x + c1, p.y, p.z + s1}, color));
        out.push_back(MakeLine({p.x + c0, p.y + s0, p.z}, {p.x + c1, p.y + s1, p.z}, color));
        out.push_back(MakeLine({p.x, p.y + c0, p.z + s0}, {p.x, p.y + c1, p.z + s1}, color));
    }
}

}  // namespace kavo::rhi
