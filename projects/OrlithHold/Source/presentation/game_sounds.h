#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include <glm/vec3.hpp>

#include "engine/audio/sound_params.h"

namespace kavo::audio {
class AudioEngine;
}

namespace orlith {

/// The ways the game plays a sound; each has its own bus, distances and loop.
enum class SoundUse : std::uint8_t {
    Ui,         // menu feedback, flat
    OneShot,    // match feedback, flat
    OneShotAt,  // match feedback placed in the arena
    Music,      // the theme loop on the music bus
    Wind,       // the wind loop on the effects bus
};

/// How a sound of the given use plays. Volume and pitch apply where the use
/// takes them (the loops have fixed ones); position only to OneShotAt.
[[nodiscard]] kavo::audio::SoundParams MakeSoundParams(SoundUse use, float volume = 1.0f, float pitch = 1.0f,
                                                       const glm::vec3& position = glm::vec3(0.0f));

/// The game's sounds by name over the engine's audio engine: each name is
/// looked up once in the game's audio folders (a miss is remembered too and
/// warned about once), then played from the cached clip. Main thread only.
class GameSounds {
public:
    /// The audio engine to use; null (or one not initialised) keeps it silent.
    void SetAudio(kavo::audio::AudioEngine* audio) { m_audio = audio; }
    [[nodiscard]] kavo::audio::AudioEngine* GetAudio() const { return m_audio; }
    /// True when sounds can play now.
    [[nodiscard]] bool CanPlay() const;

    /// The clip of a name: the first of "<folder><name>.wav" and
    /// "<folder><name>.flac" that exists, from the source tree's folder and
    /// then a packaged game's. 0 when none gives a clip.
    [[nodiscard]] std::uint32_t Find(const std::string& name);
    /// Plays a name with the given parameters; the sound handle, 0 when
    /// silent or not found.
    std::uint32_t Play(const std::string& name, const kavo::audio::SoundParams& params);

private:
    kavo::audio::AudioEngine* m_audio = nullptr;
    std::unordered_map<std::string, std::uint32_t> m_cache;
};

}  // namespace orlith
