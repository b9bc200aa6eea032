#pragma once

#include <cstdint>

namespace kavo::audio {

/// How AudioEngine::Init sets up the output.
struct AudioConfig {
    std::uint32_t sampleRate = 44100;  // Hz; used without a device and for the device retry
    std::uint32_t channels = 2;        // used without a device
    float masterVolume = 1.0f;         // linear gain of the output
    bool noDevice = false;             // mix without a sound card (the null backend)
};

}  // namespace kavo::audio
