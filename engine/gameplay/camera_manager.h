#pragma once

#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/gameplay/camera_entry.h"

namespace kavo::gameplay {

/// How the rig moves from the previously shown camera to a new one.
enum class CameraBlendMode : std::uint8_t {
    Linear = 0,
    Smoothstep = 1,
};

/// The camera rig: picks the active entry with the highest priority every
/// frame, blends from the previously chosen entry's live pose to it, adds the
/// chosen entry's shake, and leaves the result in its outputs, from which the
/// main loop builds the view. Main thread only.
class CameraManager {
public:
    /// Appends a copy of the entry; returns its index (entries are never removed).
    [[nodiscard]] std::uint32_t AddCamera(const CameraEntry& entry);

    /// The entries, in the order they were added; owners write their fields.
    [[nodiscard]] std::vector<CameraEntry>& GetCameras() { return m_entries; }
    [[nodiscard]] const std::vector<CameraEntry>& GetCameras() const { return m_entries; }

    /// Once per rendered frame with the frame time in seconds: chooses, blends,
    /// shakes and fills the outputs. Without entries or without an active
    /// candidate the outputs keep their last values.
    void Update(float dt);

    /// The chosen entry, or null before the first choice.
    [[nodiscard]] const CameraEntry* GetActiveCamera() const;
    [[nodiscard]] std::int32_t GetActiveIndex() const { return m_activeIndex; }
    [[nodiscard]] std::int32_t GetPreviousIndex() const { return m_previousIndex; }

    /// Seconds a switch takes; a value not above 0 switches at once.
    void SetBlendTime(float seconds) { m_blendTime = seconds; }
    [[nodiscard]] float GetBlendTime() const { return m_blendTime; }
    void SetBlendMode(CameraBlendMode mode) { m_blendMode = mode; }
    [[nodiscard]] CameraBlendMode GetBlendMode() const { return m_blendMode; }

    [[nodiscard]] const glm::vec3& GetOutputPosition() const { return m_outputPosition; }
    [[nodiscard]] const glm::quat& GetOutputRotation() const { return m_outputRotation; }
    /// Degrees.
    [[nodiscard]] float GetOutputFieldOfView() const { return m_outputFieldOfView; }

private:
    [[nodiscard]] std::int32_t ChooseCamera() const;
    [[nodiscard]] float AdvanceBlend(float dt);

    std::vector<CameraEntry> m_entries;
    std::int32_t m_activeIndex = -1;    // -1: none
    std::int32_t m_previousIndex = -1;  // -1: none
    float m_blendElapsed = 0.0f;        // seconds
    float m_blendTime = 1.0f;           // seconds
    CameraBlendMode m_blendMode = CameraBlendMode::Smoothstep;
    glm::vec3 m_outputPosition{0.0f};
    glm::quat m_outputRotation{1.0f, 0.0f, 0.0f, 0.0f};
    float m_outputFieldOfView = 60.0f;  // degrees
};

}  // namespace kavo::gameplay
