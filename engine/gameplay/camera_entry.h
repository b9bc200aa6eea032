#pragma once

#include <cstdint>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace kavo::gameplay {

/// One named camera of the rig. Owners keep the index AddCamera returned and
/// write the pose, the active flag, the priority and the shake directly.
struct CameraEntry {
    std::string name;                            // "EditorCamera", "ScriptCamera", a game's chase camera
    std::int32_t priority = 0;                   // the active entry with the highest priority is shown
    bool active = true;                          // only active entries compete
    glm::vec3 position{0.0f};                    // world position
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // identity (w first in GLM's constructor)
    float fieldOfView = 60.0f;                   // degrees
    float shakeAmplitude = 0.0f;                 // world units
    float shakeFrequency = 10.0f;                // radians of shake phase per second of shake time
    float shakeDuration = 0.0f;                  // seconds; 0: no decay and no timer
    float shakeElapsed = 0.0f;                   // seconds
    float shakeDecayExponent = 2.0f;
};

}  // namespace kavo::gameplay
