#pragma once

#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kavo::rhi {

/// Sun cascades the renderer always keeps (images, matrices, splits).
inline constexpr std::uint32_t kShadowCascadeSlots = 4;
/// Most split distances ComputeCascadeSplits produces.
inline constexpr std::uint32_t kMaxCascadeSplits = 6;
/// Near plane and split weight of the cascade pass.
inline constexpr float kCascadeNear = 0.1f;
inline constexpr float kCascadeLambda = 0.5f;
/// Far distance the cascade frusta are fitted to, and the (shorter) one up to
/// which the scene shader selects cascades: each frustum reaches about twice
/// as deep as the range it is selected for.
inline constexpr float kCascadeFitFar = 1000.0f;
inline constexpr float kCascadeSelectFar = 500.0f;

/// Active cascades and the split distances their frusta are fitted to.
struct CascadeSetup {
    std::uint32_t count = 0;
    std::array<float, kMaxCascadeSplits> splits{};  // metres along the view direction
    /// The splits the scene shader selects cascades by, when given (non-zero):
    /// cascade k's slice then starts where its selection starts, at
    /// selectionSplits[k - 1], instead of at splits[k - 1]. Fitted from the
    /// far splits alone, cascade k would begin beyond the depths it is
    /// selected for (cascade 1 is selected from 63 m but would start at
    /// 126 m), and everything selected into it would lose its shadow.
    std::array<float, kMaxCascadeSplits> selectionSplits{};
};

/// The camera the cascades cover.
struct CascadeCamera {
    glm::mat4 view{1.0f};
    float nearPlane = kCascadeNear;  // metres
    float fovDegrees = 60.0f;        // vertical
    float aspect = 1.0f;             // width / height
};

/// What one cascade pass computes: the light view-projection of each of the
/// four slots and the view depths handed to the scene shader.
struct ShadowCascadeFrame {
    std::uint32_t count = 1;  // active cascades, 1..4
    std::array<glm::mat4, kShadowCascadeSlots> matrices{glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f),
                                                        glm::mat4(1.0f)};
    std::array<float, kShadowCascadeSlots> splits{};
};

/// Practical split scheme: min(count, 6) distances blending the logarithmic
/// and the uniform split by lambda; later entries stay 0.
[[nodiscard]] std::array<float, kMaxCascadeSplits> ComputeCascadeSplits(float nearPlane, float farPlane,
                                                                        std::uint32_t count, float lambda);

/// The light view-projection of cascade `index`: an orthographic box around
/// the camera slice between its splits, seen from the sun, stretched towards
/// the sun so casters between it and the slice are caught. The identity for
/// an index at or past the count. lightDirection points towards the sun.
[[nodiscard]] glm::mat4 ComputeCascadeMatrix(const CascadeSetup& setup, const glm::vec3& lightDirection,
                                             std::uint32_t index, const CascadeCamera& camera);

/// The r.shadow.cascades setting as the pass uses it: 0 reads as 1, above 4 as 4.
[[nodiscard]] std::uint32_t ClampCascadeCount(std::uint32_t setting);

/// The projection the cascade pass assumes for the camera: left-handed,
/// depth 0..1, 60 degrees vertical, near 0.1, far 500, clip-space y flipped.
[[nodiscard]] glm::mat4 AssumedCameraProjection(float aspect);

/// Everything the cascade pass computes for a frame from the setting, the
/// camera view-projection, the display size and the sun direction (need not
/// be normalised). Slots past the count repeat the last active cascade.
[[nodiscard]] ShadowCascadeFrame ComputeShadowCascadeFrame(std::uint32_t cascadeSetting,
                                                           const glm::mat4& cameraViewProj, std::uint32_t displayWidth,
                                                           std::uint32_t displayHeight, const glm::vec3& sunDirection);

}  // namespace kavo::rhi
