/*
 * Maps each use of a sound to its playback parameters, and finds and plays clips by name. Play
 * checks that audio is ready before it calls Find, so sounds requested too early are skipped
 * without being remembered as missing.
 */
#include "projects/OrlithHold/Source/presentation/game_sounds.h"

#include "engine/audio/audio_engine.h"
#include "engine/core/files/vfs.h"
#include "engine/core/log.h"

namespace orlith {

namespace {

// Tried in order: from the repository root, then from a packaged game's root.
constexpr const char* kAudioFolders[] = {"projects/OrlithHold/Audio/", "Audio/"};
// Both extensions are tried in one folder before the next folder, so a .flac in the first wins
// over a .wav in the second.
constexpr const char* kAudioExtensions[] = {".wav", ".flac"};

}  // namespace

kavo::audio::SoundParams MakeSoundParams(SoundUse use, float volume, float pitch, const glm::vec3& position) {
    kavo::audio::SoundParams params;
    params.bus = kavo::audio::kBusSfx;
    params.attenuation = kavo::audio::kAttenuationInverse;
    params.volume = volume;
    // Ui keeps this pitch whatever the caller passes; the one-shot cases below overwrite it.
    params.pitch = 1.0f;
    params.minDistance = 1.0f;
    params.maxDistance = 100.0f;
    switch (use) {
        case SoundUse::Ui:
            break;
        case SoundUse::OneShot:
            params.pitch = pitch;
            break;
        case SoundUse::OneShotAt:
            // Heard clearly across a ruin, fading over the whole arena.
            params.pitch = pitch;
            params.minDistance = 6.0f;
            params.maxDistance = 80.0f;
            params.spatial = true;
            params.position = position;
            break;
        // The loops replace the caller's volume with their own.
        case SoundUse::Music:
            params.bus = kavo::audio::kBusMusic;
            params.volume = 0.45f;
            params.loop = true;
            break;
        // Stays on the effects bus set above, so it follows that bus and not the music.
        case SoundUse::Wind:
            params.volume = 0.25f;
            params.loop = true;
            break;
    }
    return params;
}

bool GameSounds::CanPlay() const { return m_audio != nullptr && m_audio->IsInitialized(); }

std::uint32_t GameSounds::Find(const std::string& name) {
    // A stored 0 is returned as well, which keeps a missing sound from being searched for and
    // logged again.
    if (const auto it = m_cache.find(name); it != m_cache.end()) {
        return it->second;
    }
    std::uint32_t clip = 0;
    // Without an audio engine the name is cached as 0 and stays so, even after SetAudio; set the
    // engine before calling Find directly.
    if (m_audio != nullptr) {
        for (const char* folder : kAudioFolders) {
            for (const char* extension : kAudioExtensions) {
                const std::string path = std::string(folder) + name + extension;
                if (kavo::core::VFS::Get().Exists(path)) {
                    clip = m_audio->LoadClip({path, false});
                    // Leaves only the extension loop. If the clip failed to load, the .flac beside
                    // a .wav is passed over and the next folder is tried.
                    break;
                }
            }
            if (clip != 0) {
                break;
            }
        }
    }
    if (clip == 0) {
        kavo::core::Log(kavo::core::LogLevel::Warning, "App", "Orlith Hold: sound '{}' not found", name);
    }
    m_cache.emplace(name, clip);
    return clip;
}

std::uint32_t GameSounds::Play(const std::string& name, const kavo::audio::SoundParams& params) {
    if (!CanPlay()) {
        return 0;
    }
    const std::uint32_t clip = Find(name);
    // Clip 0 means not found and is not handed to the audio engine.
    return clip != 0 ? m_audio->Play(clip, params) : 0;
}

}  // namespace orlith
