#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavo::audio {

/// A named value moving toward its target at a fixed rate. Whoever reads
/// `current` applies it (to a bus volume, say); the mixer only moves it.
struct AudioRamp {
    std::string name;
    float current = 0.0f;
    float target = 0.0f;
    float rate = 0.0f;  // units per second
};

/// An entry that ages until its duration has passed, then leaves the mixer.
struct AudioTimedEntry {
    std::array<std::uint8_t, 8> tag{};  // the owner's label; the mixer does not read it
    float duration = 0.0f;              // seconds
    float elapsed = 0.0f;               // seconds
    bool expired = false;
};

/// One timer that runs up to its duration.
struct AudioFadeTimer {
    float elapsed = 0.0f;   // seconds
    float duration = 1.0f;  // seconds
};

/// Per-frame timing beside the audio engine: moves ramps toward their
/// targets, runs the fade timer, and ages timed entries until they expire.
/// It touches no sound itself. Main thread only.
class AudioMixer {
public:
    /// Once per frame with the frame time in seconds.
    void Update(float dt);

    /// The owners' read and write access.
    [[nodiscard]] AudioFadeTimer& GetFade() { return m_fade; }
    [[nodiscard]] std::vector<AudioRamp>& GetRamps() { return m_ramps; }
    [[nodiscard]] std::vector<AudioTimedEntry>& GetTimedEntries() { return m_timed; }

private:
    AudioFadeTimer m_fade;
    std::vector<AudioRamp> m_ramps;
    std::vector<AudioTimedEntry> m_timed;
};

}  // namespace kavo::audio
