#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

namespace kavo::audio {

/// Buses: sounds play on one, each bus has a volume.
enum AudioBus : std::uint8_t {
    kBusMaster = 0,
    kBusSfx = 1,
    kBusMusic = 2,
    kBusDialogue = 3,
    kBusCount = 4,
};

/// How a spatial sound fades with distance.
enum AudioAttenuation : std::uint8_t {
    kAttenuationLinear = 0,
    kAttenuationInverse = 1,
    kAttenuationNone = 2,
};

/// How one sound plays (AudioEngine::Play).
struct SoundParams {
    std::uint8_t bus = kBusSfx;                    // any value above 3 plays on bus 0
    std::uint8_t attenuation = kAttenuationInverse;  // spatial sounds; other values: the inverse model
    float volume = 1.0f;                           // linear gain of the sound
    float pitch = 1.0f;                            // playback rate; 0 or less keeps 1
    float minDistance = 1.0f;                      // spatial: no attenuation up to here
    float maxDistance = 100.0f;                    // spatial: attenuation stops growing here
    bool loop = false;
    bool spatial = false;  // positioned in 3D (mono clips only: a stereo clip plays as is)
    glm::vec3 position{0.0f};
};

}  // namespace kavo::audio
