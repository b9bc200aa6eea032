/*
 * Fits the sun's shadow cascades to what the camera sees. ComputeShadowCascadeFrame drives the
 * work: it clamps the count, computes a long set of split distances to fit the boxes and a shorter
 * one to select by, recovers the view matrix, and has ComputeCascadeMatrix build a light matrix
 * for each slot. The functions keep no state between calls, so the result depends on the arguments
 * alone.
 */
#include "engine/rhi/private/shadows/cascade_shadow_math.h"

#include "engine/rhi/camera_projection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <glm/trigonometric.hpp>

namespace kavo::rhi {

std::array<float, kMaxCascadeSplits> ComputeCascadeSplits(float nearPlane, float farPlane, std::uint32_t count,
                                                          float lambda) {
    std::array<float, kMaxCascadeSplits> splits{};
    const std::uint32_t n = std::min(count, kMaxCascadeSplits);
    // A count of 0 skips the loop, so the division by n is never reached. nearPlane must be above
    // 0 for the ratio and the power. With 0.1, 500, four cascades and lambda 0.5, the first split
    // blends 0.84 and 125.1 into about 63; the last one has f = 1 and lands on farPlane whatever
    // lambda is.
    for (std::uint32_t i = 0; i < n; ++i) {
        const float f = static_cast<float>(i + 1) / static_cast<float>(n);
        const float logarithmic = nearPlane * std::pow(farPlane / nearPlane, f);
        const float uniform = nearPlane + (farPlane - nearPlane) * f;
        splits[i] = lambda * logarithmic + (1.0f - lambda) * uniform;
    }
    return splits;
}

glm::mat4 ComputeCascadeMatrix(const CascadeSetup& setup, const glm::vec3& lightDirection, std::uint32_t index,
                               const CascadeCamera& camera) {
    // The second test keeps the index inside the split arrays even when setup.count is larger than
    // they are.
    if (index >= setup.count || index >= kMaxCascadeSplits) {
        return glm::mat4(1.0f);
    }
    float sliceNear = camera.nearPlane;
    // Cascade 0 has no predecessor and starts at the camera's near plane. With four cascades,
    // cascade 1 runs from 63 m (selection split) to 255 m (fitted split), although it is selected
    // only up to about 129 m.
    if (index > 0) {
        sliceNear = setup.selectionSplits[index - 1] > 0.0f ? setup.selectionSplits[index - 1] : setup.splits[index - 1];
    }
    const float sliceFar = setup.splits[index];
    const glm::mat4 sliceProjection =
        glm::perspectiveLH_ZO(glm::radians(camera.fovDegrees), camera.aspect, sliceNear, sliceFar);
    const glm::mat4 clipToWorld = glm::inverse(sliceProjection * camera.view);

    std::array<glm::vec3, 8> corners;
    glm::vec3 centre(0.0f);
    std::size_t c = 0;
    // The clip-space box spans -1..1 in x and y but 0..1 in z, matching the ZO projection above.
    // Each corner needs the division by w to become a world position.
    for (float x : {-1.0f, 1.0f}) {
        for (float y : {-1.0f, 1.0f}) {
            for (float z : {0.0f, 1.0f}) {
                const glm::vec4 world = clipToWorld * glm::vec4(x, y, z, 1.0f);
                corners[c] = glm::vec3(world) / world.w;
                centre += corners[c];
                ++c;
            }
        }
    }
    centre /= 8.0f;

    // A zero or broken sun direction would turn every matrix into NaNs; such
    // a sun is taken as straight overhead.
    const float length = glm::length(lightDirection);
    const glm::vec3 direction =
        std::isfinite(length) && length > 0.0f ? lightDirection / length : glm::vec3(0.0f, 1.0f, 0.0f);
    // lookAt crosses the up vector with the view direction, which degenerates when they are
    // parallel. Within about 8 degrees of vertical, z therefore takes over as up.
    const glm::vec3 up = std::abs(direction.y) > 0.99f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    // The eye sits on the sun's side; light-view z grows away from the sun.
    const glm::mat4 lightView = glm::lookAtLH(centre + direction * 100.0f, centre, up);

    glm::vec3 lo(std::numeric_limits<float>::max());
    // lowest() is the most negative float; min() would be the smallest positive one and would
    // spoil the maximum of negative coordinates.
    glm::vec3 hi(std::numeric_limits<float>::lowest());
    for (const glm::vec3& corner : corners) {
        const glm::vec3 p = glm::vec3(lightView * glm::vec4(corner, 1.0f));
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Casters between the sun and the slice must land in the map too.
    lo.z -= 2.0f * (hi.z - lo.z);
    // The box was stretched towards the sun by twice its depth: light-view z of 50..150 becomes
    // -150..150, so the slice fills the last third of the depth range.
    return glm::orthoLH_ZO(lo.x, hi.x, lo.y, hi.y, lo.z, hi.z) * lightView;
}

std::uint32_t ClampCascadeCount(std::uint32_t setting) {
    return std::clamp(setting, 1u, kShadowCascadeSlots);
}

glm::mat4 AssumedCameraProjection(float aspect) {
    return MakeCameraProjection(60.0f, aspect, 1.0f);
}

ShadowCascadeFrame ComputeShadowCascadeFrame(std::uint32_t cascadeSetting, const glm::mat4& cameraViewProj,
                                             std::uint32_t displayWidth, std::uint32_t displayHeight,
                                             const glm::vec3& sunDirection) {
    ShadowCascadeFrame frame;
    frame.count = ClampCascadeCount(cascadeSetting);

    CascadeSetup setup;
    setup.count = frame.count;
    setup.splits = ComputeCascadeSplits(kCascadeNear, kCascadeFitFar, frame.count, kCascadeLambda);
    const auto selection = ComputeCascadeSplits(kCascadeNear, kCascadeSelectFar, frame.count, kCascadeLambda);
    setup.selectionSplits = selection;
    for (std::uint32_t k = 0; k < kShadowCascadeSlots; ++k) {
        // The clamp keeps frame.count at 1 or more, so count - 1 cannot wrap. With two cascades
        // the slots take splits 0, 1, 1, 1.
        frame.splits[k] = selection[std::min(k, frame.count - 1)];
    }

    // A zero-sized (minimised) display keeps a square aspect rather than dividing by zero.
    const float aspect = displayWidth > 0 && displayHeight > 0
                             ? static_cast<float>(displayWidth) / static_cast<float>(displayHeight)
                             : 1.0f;
    CascadeCamera camera;
    // inverse(P) * (P * V) leaves V, but only as far as cameraViewProj was built with the assumed
    // projection. The field of view and aspect set below must stay equal to the ones used there.
    camera.view = glm::inverse(AssumedCameraProjection(aspect)) * cameraViewProj;
    camera.nearPlane = kCascadeNear;
    camera.fovDegrees = 60.0f;
    camera.aspect = aspect;

    for (std::uint32_t i = 0; i < kShadowCascadeSlots; ++i) {
        frame.matrices[i] = ComputeCascadeMatrix(setup, sunDirection, std::min(i, frame.count - 1), camera);
    }
    return frame;
}

}  // namespace kavo::rhi
