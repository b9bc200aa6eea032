#include "engine/audio/audio_mixer.h"

#include <algorithm>

namespace kavo::audio {

void AudioMixer::Update(float dt) {
    // The timer may pass its duration by less than one frame, then stops.
    if (m_fade.duration > m_fade.elapsed) {
        m_fade.elapsed += dt;
    }
    for (AudioRamp& ramp : m_ramps) {
        if (ramp.target > ramp.current) {
            ramp.current = std::min(ramp.target, ramp.current + dt * ramp.rate);
        } else if (ramp.target < ramp.current) {
            ramp.current = std::max(ramp.target, ramp.current - dt * ramp.rate);
        }
    }
    // Every entry ages; the expired ones leave, the others keep their order.
    for (AudioTimedEntry& entry : m_timed) {
        entry.elapsed += dt;
        if (entry.elapsed >= entry.duration) {
            entry.expired = true;
        }
    }
    std::erase_if(m_timed, [](const AudioTimedEntry& entry) { return entry.expired; });
}

}  // namespace kavo::audio
