#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <glm/vec3.hpp>

#include "engine/audio/audio_clip_desc.h"
#include "engine/audio/audio_config.h"
#include "engine/audio/sound_params.h"

namespace kavo::audio {

class AudioGraph;
struct AudioEngineImpl;

/// Plays the engine's and the game's sounds: one output (the default sound
/// device, or no device, mixed in real time all the same), four buses with a
/// volume each, a master volume, clips registered by path and read through
/// the virtual file system when played, one-shot or looping sounds with
/// optional distance attenuation, per-bus level meters, and a preview render
/// of an attached audio graph.
///
/// All operations run on the main thread; mixing runs on the audio threads.
/// Before a successful Init (and after Shutdown) every operation behaves as
/// when not initialized. Clip and sound handles start at 1 and are never
/// reused; 0 means failure.
class AudioEngine {
public:
    /// Frames the graph preview renders each frame.
    static constexpr std::uint32_t kPreviewFrames = 512;

    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    /// Opens the output: the default device in its own format, then the
    /// default device at the configured rate; with `noDevice`, a mixer without
    /// a device at the configured rate and channels. True when running (also
    /// when already initialized, which changes nothing).
    [[nodiscard]] bool Init(const AudioConfig& config);
    /// Stops every sound, forgets every clip and closes the output.
    void Shutdown();
    [[nodiscard]] bool IsInitialized() const;

    /// Registers a clip; the file is first read when the clip is played.
    /// Returns the clip handle, 0 when not initialized.
    [[nodiscard]] std::uint32_t LoadClip(const AudioClipDesc& desc);
    /// Starts a sound of the clip; returns its handle, 0 on failure. A
    /// finished one-shot sound is reclaimed (see ReclaimFinishedSounds);
    /// looping and streaming sounds stay until stopped or shut down.
    [[nodiscard]] std::uint32_t Play(std::uint32_t clip, const SoundParams& params);
    /// Stops a sound and forgets its handle. False for an unknown handle.
    bool StopSound(std::uint32_t sound);
    /// Forgets one-shot sounds that have finished (the main loop calls it
    /// every frame; Play calls it when the output runs out of voices).
    void ReclaimFinishedSounds();

    /// Bus volume (linear), applied to the bus's sounds, playing ones too.
    /// Buses above 3 are ignored.
    void SetBusVolume(std::uint8_t bus, float volume);
    [[nodiscard]] float GetBusVolume(std::uint8_t bus) const;
    /// The output's volume (linear; a negative value acts as 0).
    void SetMasterVolume(float volume);
    [[nodiscard]] float GetMasterVolume() const;

    /// Moves the listener: position and directions in the engine's
    /// left-handed world (x right, y up, z forward), as the camera has them.
    void SetListener(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& up);

    /// Attaches (or, with null, detaches) the graph the preview renders.
    void SetGraph(AudioGraph* graph);
    /// Renders the graph's selected node into the preview buffer (once per frame).
    void RenderGraphPreview();
    [[nodiscard]] std::span<const float> GetPreview() const;

    /// Level meters: decays every bus level by exp(-6 dt); below 0.0001 they read 0.
    void UpdateLevelMeters(float dt);
    [[nodiscard]] std::array<float, kBusCount> GetBusLevels() const;

    /// Sounds in the sound table, and whether a handle is among them.
    [[nodiscard]] std::size_t GetSoundCount() const;
    [[nodiscard]] bool HasSound(std::uint32_t sound) const;

    /// Output sample rate in Hz (0 when not initialized).
    [[nodiscard]] std::uint32_t GetSampleRate() const;

    /// Takes the clock of an engine without a device: stops its real-time
    /// mixing for good and mixes the next frames into `interleaved` (frames
    /// times channels floats) now. For offline capture and tests. False when
    /// not initialized or playing on a device.
    [[nodiscard]] bool RenderNoDeviceOutput(std::span<float> interleaved);

private:
    std::unique_ptr<AudioEngineImpl> m_impl;
};

}  // namespace kavo::audio
