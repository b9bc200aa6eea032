#include "engine/gameplay/camera_manager.h"

#include <algorithm>
#include <cmath>

namespace kavo::gameplay {

namespace {

// An entry must beat this to be chosen, so a priority at or below it never is.
constexpr std::int32_t kLowestPriority = -999999;
// Below this amplitude a shake adds nothing to the pose.
constexpr float kShakeThreshold = 0.001f;

void DecayShake(CameraEntry& camera, float dt) {
    if (!(camera.shakeDuration > 0.0f)) {
        return;  // an untimed shake keeps its amplitude and its phase
    }
    camera.shakeElapsed += dt;
    if (camera.shakeElapsed >= camera.shakeDuration) {
        camera.shakeAmplitude = 0.0f;
        camera.shakeDuration = 0.0f;
        return;
    }
    camera.shakeAmplitude *= std::pow(1.0f - camera.shakeElapsed / camera.shakeDuration, dt * camera.shakeDecayExponent);
}

glm::vec3 ShakeOffset(const CameraEntry& camera) {
    const float a = camera.shakeElapsed * camera.shakeFrequency;
    const float amplitude = camera.shakeAmplitude;
    return {std::sin(a) * amplitude, std::cos(1.3f * a) * amplitude * 0.7f, std::sin(0.7f * a) * amplitude * 0.3f};
}

}  // namespace

std::uint32_t CameraManager::AddCamera(const CameraEntry& entry) {
    m_entries.push_back(entry);
    return static_cast<std::uint32_t>(m_entries.size() - 1);
}

const CameraEntry* CameraManager::GetActiveCamera() const {
    if (m_activeIndex < 0 || static_cast<std::size_t>(m_activeIndex) >= m_entries.size()) {
        return nullptr;
    }
    return &m_entries[static_cast<std::size_t>(m_activeIndex)];
}

std::int32_t CameraManager::ChooseCamera() const {
    std::int32_t best = kLowestPriority;
    std::int32_t choice = -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // Strictly greater: on a tie the earlier entry stays chosen.
        if (m_entries[i].active && m_entries[i].priority > best) {
            best = m_entries[i].priority;
            choice = static_cast<std::int32_t>(i);
        }
    }
    return choice;
}

float CameraManager::AdvanceBlend(float dt) {
    m_blendElapsed += dt;
    // A blend time that is not above zero would divide by zero: the switch is
    // then complete at once.
    float t = m_blendTime > 0.0f ? std::clamp(m_blendElapsed / m_blendTime, 0.0f, 1.0f) : 1.0f;
    if (m_blendMode == CameraBlendMode::Smoothstep) {
        t = t * t * (3.0f - 2.0f * t);
    }
    return t;
}

void CameraManager::Update(float dt) {
    if (m_entries.empty()) {
        return;
    }
    const std::int32_t choice = ChooseCamera();
    if (choice != m_activeIndex) {
        m_previousIndex = m_activeIndex;
        m_activeIndex = choice;
        m_blendElapsed = 0.0f;
    }
    if (choice < 0) {
        return;
    }
    CameraEntry& chosen = m_entries[static_cast<std::size_t>(choice)];
    DecayShake(chosen, dt);
    const float t = AdvanceBlend(dt);

    m_outputPosition = chosen.position;
    m_outputRotation = chosen.rotation;
    m_outputFieldOfView = chosen.fieldOfView;
    // The previous entry's current pose, not a snapshot from the switch: a
    // camera that keeps moving is followed out of.
    if (m_previousIndex >= 0 && static_cast<std::size_t>(m_previousIndex) < m_entries.size() && t < 1.0f) {
        const CameraEntry& previous = m_entries[static_cast<std::size_t>(m_previousIndex)];
        m_outputPosition = previous.position * (1.0f - t) + chosen.position * t;
        m_outputRotation = glm::slerp(previous.rotation, chosen.rotation, t);
        m_outputFieldOfView = previous.fieldOfView + (chosen.fieldOfView - previous.fieldOfView) * t;
    }
    if (chosen.shakeAmplitude > kShakeThreshold) {
        m_outputPosition += ShakeOffset(chosen);
    }
}

}  // namespace kavo::gameplay
