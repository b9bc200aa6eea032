/*
 * Turns the renderer settings, camera and light tables into the plain blocks that the path tracer
 * pushes or uploads, and decides how many dispatches a frame gets and when the average restarts.
 * The functions keep no state; Trace calls them each traced frame, after the camera test, so that
 * a restart already shows in the pushed frame count.
 */
#include "engine/rhi/private/pathtracer/path_tracer_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace kavo::rhi {

PTPushData MakePTPushData(const RendererSettings& settings, const PTFrameInputs& inputs) {
    PTPushData push;
    push.invViewProj = glm::inverse(inputs.viewProj);
    // The w component is the number of frames already averaged: 0 on the first frame after a
    // restart, as Trace increments it only at the end.
    push.cameraPos = glm::vec4(inputs.cameraPosition, static_cast<float>(settings.ptAccumulatedFrames));
    const float sunLength = glm::length(inputs.sunDirection);
    // A zero or NaN length fails the test and gives a sun straight overhead instead of a division
    // by zero.
    const glm::vec3 sun = sunLength > 0.0f ? inputs.sunDirection / sunLength : glm::vec3(0.0f, 1.0f, 0.0f);
    push.sunDirection = glm::vec4(sun, settings.ptSssG);
    push.sunColor = glm::vec4(inputs.sunColor, inputs.sunIntensity);
    // The sun size is in degrees and goes in as a cosine: 0.5 gives about 0.99996. The last
    // component needs both the setting and a ready CDF.
    push.params = glm::vec4(static_cast<float>(settings.ptBounces), 10000.0f,
                            std::cos(settings.ptSunSize * 0.0174532924f),
                            settings.ptEnvImportance && inputs.envCdfReady ? 1.0f : 0.0f);
    push.params2 = glm::vec4(inputs.maxDispersion, settings.ptDofAperture, settings.ptDofFocus,
                             static_cast<float>(settings.ptDofBlades));
    push.params3 = glm::vec4(settings.ptMotionBlur, settings.ptFog);
    push.params4 = glm::vec4(settings.ptFogG, settings.ptFogColor);
    push.params5 = glm::vec4(settings.ptFogHeight, settings.ptFogAlbedo, 0.0f, 0.0f);
    // Trace overwrites y with the dispatch index before each push.
    push.params6 = glm::vec4(settings.ptAdaptive, 0.0f, 0.0f, 0.0f);
    push.params7 = glm::vec4(settings.ptThinGlass ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f);
    push.params8 = glm::vec4(0.0f);
    return push;
}

PTLightBuffer MakePTLightBuffer(const RendererSettings& settings, const PTLightTables& tables) {
    constexpr auto kMax = static_cast<std::int32_t>(PTLightBuffer::kMaxLights);
    // All zeros first: the records' own defaults (a white colour, a downward
    // normal) must not show in the slots past the counts.
    PTLightBuffer buffer;
    std::memset(static_cast<void*>(&buffer), 0, sizeof(buffer));
    // Clamping guards both the array copies and the counts the shader sees: -1 becomes 0, and kMax
    // + 5 becomes kMax.
    const std::int32_t points = std::clamp(tables.pointCount, 0, kMax);
    const std::int32_t areas = std::clamp(tables.areaCount, 0, kMax);
    buffer.meta = {points, settings.ptAreaLightVisible ? 1 : 0, settings.ptAreaLightMis ? 1 : 0, areas};
    for (std::int32_t i = 0; i < areas; ++i) {
        buffer.areas[static_cast<std::size_t>(i)] = tables.areas[static_cast<std::size_t>(i)];
    }
    for (std::int32_t i = 0; i < points; ++i) {
        buffer.lights[static_cast<std::size_t>(i)] = tables.points[static_cast<std::size_t>(i)];
    }
    return buffer;
}

std::array<std::int32_t, 4> MakePTEmissiveHeader(const RendererSettings& settings, const EmissiveTriangleList& list) {
    std::int32_t areaBits = 0;
    static_assert(sizeof(areaBits) == sizeof(list.totalArea));
    // Copies the float's bits unchanged into an integer slot, so 1.0 travels as 1065353216 and not
    // as 1; the reader must reinterpret it as a float.
    std::memcpy(&areaBits, &list.totalArea, sizeof(areaBits));
    const auto count = static_cast<std::int32_t>(std::min(list.count, EmissiveTriangleList::kCapacity));
    // With mesh lights off the count is 0, and Trace then skips the triangle upload. The capacity
    // limit above also bounds the size of that upload.
    return {settings.ptMeshLight ? count : 0, settings.ptMeshLightMis ? 1 : 0, areaBits,
            static_cast<std::int32_t>(settings.ptMeshLightPattern)};
}

std::uint32_t PathTracerDispatchCount(const RendererSettings& settings) {
    // Written as a negated test so that NaN, like zero or a negative value, gives one dispatch.
    if (!(settings.ptAdaptive > 0.0f)) {
        return 1;
    }
    // A maximum of 0 still traces once; 4 gives dispatches 0 to 3.
    return std::max<std::uint32_t>(settings.ptAdaptiveMax, 1);
}

// Exact comparison without a tolerance: the smallest change in one element restarts the average.
bool PathTracerCameraChanged(const glm::mat4& cached, const glm::mat4& current) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Plain float comparison: != holds for a NaN on either side, so
            // a NaN always counts as a change.
            if (!(cached[c][r] == current[c][r])) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace kavo::rhi
