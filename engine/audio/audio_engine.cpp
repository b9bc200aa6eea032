/*
 * Drives OpenAL Soft behind one engine object. Init opens an output, a device or a loopback mixer,
 * and starts the pump that serves it and the streams. LoadClip only records a path; Play gives the
 * clip a source, fed by the clip's shared decoded buffer or by a stream of its own, and files it
 * in the sound table. Clips, sounds, volumes and meter levels live in AudioEngineImpl, and methods
 * make the output's context current before they touch OpenAL. A sound's source is freed through
 * ReleaseSound, whether it is stopped, finished, failed or shut down.
 */
#include "engine/audio/audio_engine.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_graph.h"
#include "engine/audio/audio_result.h"
#include "engine/audio/private/al_clip_buffer.h"
#include "engine/audio/private/al_errors.h"
#include "engine/audio/private/al_space.h"
#include "engine/audio/private/audio_engine_impl.h"
#include "engine/core/log.h"

namespace kavo::audio {

using core::Log;
using core::LogLevel;

namespace {

// The mixer's ceiling for one gain (+24 dB); volumes above 1 amplify up to it.
constexpr float kMaxGain = 16.0f;
// Frames mixed per pull when the caller drives a no-device output, so the
// streams are refilled well before their queues could run dry.
constexpr std::uint32_t kOfflineBlockFrames = 1024;

// Gains the mixer accepts: not a number and negatives act as silence.
float ToGain(float value) { return value > 0.0f ? std::min(value, kMaxGain) : 0.0f; }

// Replaces not-a-number and infinite values, so that one bad coordinate from a caller does not
// reach the mixer.
float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// The result is set per source, which takes effect only because Init enables
// AL_SOURCE_DISTANCE_MODEL. Values not listed still attenuate, by inverse distance.
ALint DistanceModel(std::uint8_t attenuation) {
    switch (attenuation) {
        case kAttenuationLinear: return AL_LINEAR_DISTANCE_CLAMPED;
        case kAttenuationNone: return AL_NONE;
        default: return AL_INVERSE_DISTANCE_CLAMPED;  // the mixer's default model
    }
}

// The product is clamped, not its factors: volume 20 on a bus at 0.5 gives 10, and on a bus at 1
// gives 16. The master volume is left out because it is the listener's gain.
void ApplyGain(const AudioEngineImpl& impl, const SoundRecord& sound) {
    alSourcef(sound.source, AL_GAIN, ToGain(sound.volume * impl.busVolumes[sound.bus]));
}

// Gives a new source its position and distance settings. A sound that is not spatial is pinned to
// the listener and its distance values are ignored.
void Place(ALuint source, const SoundParams& params) {
    if (!params.spatial) {
        // At the listener, whatever the listener does.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
        return;
    }
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    const glm::vec3 position = ToAlSpace(glm::vec3(FiniteOr(params.position.x, 0.0f), FiniteOr(params.position.y, 0.0f),
                                                   FiniteOr(params.position.z, 0.0f)));
    alSource3f(source, AL_POSITION, position.x, position.y, position.z);
    // OpenAL rejects negative distances with an error and keeps the old value, so they are raised
    // to 0.
    alSourcef(source, AL_REFERENCE_DISTANCE, std::max(0.0f, FiniteOr(params.minDistance, 0.0f)));
    alSourcef(source, AL_MAX_DISTANCE, std::max(0.0f, FiniteOr(params.maxDistance, 0.0f)));
    alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
    alSourcei(source, AL_DISTANCE_MODEL, DistanceModel(params.attenuation));
}

// Also works on a half-built sound, as Play leaves on failure: a missing stream or source is
// skipped. The stream is taken off the refill list before it is destroyed, so that the list does
// not keep a dangling pointer, and the source goes last because the stream's queue belongs to it.
void ReleaseSound(AudioEngineImpl& impl, SoundRecord& sound) {
    if (sound.stream) {
        impl.streams.Remove(sound.stream.get());
        sound.stream.reset();  // stops the source and frees its queue
    }
    if (sound.source != 0) {
        const ALuint source = sound.source;
        alSourceStop(source);
        alDeleteSources(1, &source);
        sound.source = 0;
    }
}

// Stops the audio thread, then frees every sound, clip and the output.
void ReleaseAll(AudioEngineImpl& impl) {
    // The pump uses the output and the streams, so it must have stopped before either is freed.
    impl.pump.Stop();
    if (impl.output) {
        impl.output->MakeCurrent();
    }
    for (auto& [handle, sound] : impl.sounds) {
        ReleaseSound(impl, sound);
    }
    impl.sounds.clear();
    // Clips follow the sounds because OpenAL refuses to delete a buffer that is still attached to
    // a source.
    for (auto& [handle, clip] : impl.clips) {
        DeleteClipBuffer(clip.buffer);
    }
    impl.clips.clear();
    // The output goes last: the deletions above need its context.
    impl.output.reset();
    impl.initialized = false;
}

// A new voice; when the mixer has none left, finished sounds give theirs back first.
ALuint CreateSource(AudioEngine& engine) {
    // The first failure reclaims finished sounds and tries once more; the second returns 0, which
    // callers treat as no voice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        (void)alGetError();
        ALuint source = 0;
        alGenSources(1, &source);
        if (alGetError() == AL_NO_ERROR && source != 0) {
            return source;
        }
        engine.ReclaimFinishedSounds();
    }
    return 0;
}

}  // namespace

// Constructor and destructor are defined here because the unique_ptr needs the complete
// AudioEngineImpl, which the header only declares.
AudioEngine::AudioEngine() = default;

AudioEngine::~AudioEngine() {
    if (m_impl) {
        ReleaseAll(*m_impl);
    }
}

bool AudioEngine::Init(const AudioConfig& config) {
    if (m_impl && m_impl->initialized) {
        Log(LogLevel::Warning, "Audio", "AudioEngine already initialized");
        return true;
    }
    if (m_impl) {
        ReleaseAll(*m_impl);
    }
    m_impl = std::make_unique<AudioEngineImpl>();
    AudioEngineImpl& impl = *m_impl;
    if (!config.noDevice) {
        impl.log.Enable();
    }

    AudioResult result = AudioResult::Success;
    if (config.noDevice) {
        result = OpenAlOutput::OpenLoopback(config.sampleRate, config.channels, impl.log, &impl.output);
    } else {
        // The device's own format first, then the configured rate (the device
        // keeps choosing its channel layout).
        result = OpenAlOutput::OpenDevice(0, impl.log, &impl.output);
        if (result != AudioResult::Success) {
            Log(LogLevel::Warning, "Audio", "Engine init failed ({}); retrying at {} Hz / {} ch", ToInt(result),
                config.sampleRate, config.channels);
            result = OpenAlOutput::OpenDevice(config.sampleRate, impl.log, &impl.output);
        }
    }
    if (result != AudioResult::Success) {
        Log(LogLevel::Error, "Audio", "Failed to initialize OpenAL Soft engine (error: {})", ToInt(result));
        // Dropping the state makes IsInitialized false, so later calls take their uninitialized
        // path and Init can be tried again.
        m_impl.reset();
        return false;
    }

    // The listener and enable calls below act on the current context, so this has to come first.
    impl.output->MakeCurrent();
    if (alIsExtensionPresent("AL_EXT_source_distance_model") == AL_TRUE) {
        alEnable(AL_SOURCE_DISTANCE_MODEL);  // each sound picks its own model
    }
    impl.masterVolume = config.masterVolume;
    alListenerf(AL_GAIN, ToGain(impl.masterVolume));
    // Started once the context is set up, since from here on the pump works alongside the main
    // thread.
    impl.pump.Start(*impl.output, impl.streams);
    impl.initialized = true;
    Log(LogLevel::Info, "Audio", "AudioEngine initialized (sampleRate={}, channels={}, noDevice={})",
        config.sampleRate, config.channels, config.noDevice);
    return true;
}

void AudioEngine::Shutdown() {
    if (!IsInitialized()) {
        return;
    }
    ReleaseAll(*m_impl);
    Log(LogLevel::Info, "Audio", "AudioEngine shut down");
    m_impl.reset();
}

bool AudioEngine::IsInitialized() const { return m_impl && m_impl->initialized; }

std::uint32_t AudioEngine::LoadClip(const AudioClipDesc& desc) {
    if (!IsInitialized()) {
        Log(LogLevel::Error, "Audio", "Cannot load clip: engine not initialized");
        return 0;
    }
    // The path is not checked here, so a missing file shows up only in Play. Registering the same
    // path twice gives two handles, each with its own buffer.
    const std::uint32_t handle = m_impl->nextClipId++;
    // Buffer 0 means not decoded yet; Play tests for it.
    m_impl->clips.emplace(handle, ClipRecord{desc.path, desc.streaming, 0});
    Log(LogLevel::Info, "Audio", "Loaded audio clip '{}' (handle={}, streaming={})", desc.path, handle,
        desc.streaming);
    return handle;
}

// Works in stages: obtain the data, obtain a source, join the two, set the source's properties,
// start it, then file the sound and raise the meters. A failure in the first three releases what
// was made and returns 0.
std::uint32_t AudioEngine::Play(std::uint32_t clip, const SoundParams& params) {
    if (!IsInitialized()) {
        Log(LogLevel::Error, "Audio", "Cannot play: engine not initialized");
        return 0;
    }
    AudioEngineImpl& impl = *m_impl;
    const auto clipIt = impl.clips.find(clip);
    if (clipIt == impl.clips.end()) {
        Log(LogLevel::Error, "Audio", "Cannot play: invalid clip handle {}", clip);
        return 0;
    }
    impl.output->MakeCurrent();
    ClipRecord& record = clipIt->second;
    // An out-of-range bus falls back to master, which also keeps the array indexing below in
    // bounds.
    const std::uint8_t bus = params.bus < kBusCount ? params.bus : std::uint8_t{kBusMaster};
    // The number is used up even when the play fails, so handles can have gaps.
    const std::uint32_t handle = impl.nextSoundId++;

    // The voice and its data: a shared decoded buffer, or a stream of its own.
    // A clip that failed to decode is tried again at its next play.
    SoundRecord sound;
    sound.bus = bus;
    sound.volume = params.volume;
    sound.loop = params.loop;
    AudioResult result = AudioResult::Success;
    if (record.streaming) {
        result = SoundStream::Open(record.path, impl.log, &sound.stream);
    } else if (record.buffer == 0) {
        result = DecodeClipToBuffer(record.path, impl.log, &record.buffer);
    }
    if (result == AudioResult::Success) {
        // This may reclaim finished sounds. The new one is not in the table yet, so it cannot be
        // taken, and the clip record is in another table.
        sound.source = CreateSource(*this);
        if (sound.source == 0) {
            impl.log.Post(LibraryLogLevel::Error, "No free voice for a new sound");
            result = AudioResult::OutOfMemory;
        }
    }
    if (result == AudioResult::Success && sound.stream) {
        result = sound.stream->Attach(sound.source, params.loop);
    } else if (result == AudioResult::Success) {
        alSourcei(sound.source, AL_BUFFER, static_cast<ALint>(record.buffer));
        alSourcei(sound.source, AL_LOOPING, params.loop ? AL_TRUE : AL_FALSE);
    }
    if (result != AudioResult::Success) {
        Log(LogLevel::Error, "Audio", "Failed to init sound from '{}' (error: {})", record.path, ToInt(result));
        // A buffer decoded on the way stays with the clip for its next play.
        ReleaseSound(impl, sound);
        return 0;
    }
    sound.initialized = true;

    // A source's maximum gain is 1 by default, which would cut off any amplification.
    alSourcef(sound.source, AL_MAX_GAIN, kMaxGain);
    ApplyGain(impl, sound);
    // A zero, negative or non-finite pitch is ignored and the source keeps its default of 1.
    if (params.pitch > 0.0f && std::isfinite(params.pitch)) {
        alSourcef(sound.source, AL_PITCH, params.pitch);
    }
    Place(sound.source, params);

    (void)alGetError();
    // The error state was just cleared, so the code read next belongs to this call and not to an
    // earlier property.
    alSourcePlay(sound.source);
    const ALenum startError = alGetError();
    sound.started = startError == AL_NO_ERROR;
    // The stream is listed only after Attach, so a refill cannot meet one without a source. Moving
    // the sound into the table leaves the stream object, and so the listed pointer, where it was.
    if (sound.stream) {
        impl.streams.Add(sound.stream.get());
    }
    impl.sounds.emplace(handle, std::move(sound));
    // The caller still gets a valid handle. With started false, the next reclaim drops such a
    // sound unless it loops or streams.
    if (startError != AL_NO_ERROR) {
        Log(LogLevel::Warning, "Audio", "Failed to start sound (error: {})", ToInt(ResultFromAlError(startError)));
        return handle;
    }

    // The meters follow play requests, not the mixed signal. Volume 0.8 on a bus at 0.5 with
    // master 1 lifts that bus to at least 0.8 and the master meter to at least 0.4.
    const float level = std::clamp(params.volume, 0.0f, 1.0f);
    impl.busLevels[bus] = std::max(impl.busLevels[bus], level);
    if (bus != kBusMaster) {
        impl.busLevels[kBusMaster] =
            std::max(impl.busLevels[kBusMaster], level * impl.busVolumes[bus] * impl.masterVolume);
    }
    return handle;
}

bool AudioEngine::StopSound(std::uint32_t sound) {
    if (!IsInitialized()) {
        return false;
    }
    const auto it = m_impl->sounds.find(sound);
    if (it == m_impl->sounds.end()) {
        return false;
    }
    m_impl->output->MakeCurrent();
    ReleaseSound(*m_impl, it->second);
    m_impl->sounds.erase(it);
    return true;
}

void AudioEngine::ReclaimFinishedSounds() {
    if (!IsInitialized()) {
        return;
    }
    m_impl->output->MakeCurrent();
    for (auto it = m_impl->sounds.begin(); it != m_impl->sounds.end();) {
        SoundRecord& sound = it->second;
        // Loops and streams skip the query and are kept by the test below whatever this value
        // says. A one-shot that never started is released without having to reach the stopped
        // state.
        ALint state = AL_STOPPED;
        if (!sound.loop && !sound.stream) {  // loops and streams stay until stopped
            alGetSourcei(sound.source, AL_SOURCE_STATE, &state);
        }
        if (sound.loop || sound.stream || (sound.started && state != AL_STOPPED)) {
            ++it;
            continue;
        }
        ReleaseSound(*m_impl, sound);
        it = m_impl->sounds.erase(it);
    }
}

void AudioEngine::SetBusVolume(std::uint8_t bus, float volume) {
    if (!IsInitialized() || bus >= kBusCount) {
        return;
    }
    // Stored unclamped, so GetBusVolume returns what was set; ApplyGain limits only what the mixer
    // gets. Later sounds pick the value up in Play.
    m_impl->busVolumes[bus] = volume;
    m_impl->output->MakeCurrent();
    for (const auto& [handle, sound] : m_impl->sounds) {
        if (sound.bus == bus) {
            ApplyGain(*m_impl, sound);
        }
    }
}

float AudioEngine::GetBusVolume(std::uint8_t bus) const {
    return IsInitialized() && bus < kBusCount ? m_impl->busVolumes[bus] : 0.0f;
}

void AudioEngine::SetMasterVolume(float volume) {
    if (!IsInitialized()) {
        return;
    }
    m_impl->masterVolume = volume;
    m_impl->output->MakeCurrent();
    // The listener's gain scales the whole mix, so the playing sounds need no update.
    alListenerf(AL_GAIN, ToGain(volume));
}

float AudioEngine::GetMasterVolume() const { return IsInitialized() ? m_impl->masterVolume : 0.0f; }

void AudioEngine::SetListener(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& up) {
    if (!IsInitialized()) {
        return;
    }
    m_impl->output->MakeCurrent();
    // Positions and directions go through the same conversion as the sounds in Place; otherwise
    // the two would disagree about where things are.
    const glm::vec3 at = ToAlSpace(position);
    const glm::vec3 ahead = ToAlSpace(forward);
    const glm::vec3 above = ToAlSpace(up);
    alListener3f(AL_POSITION, at.x, at.y, at.z);
    // OpenAL expects six floats, the forward vector first and then up.
    const ALfloat orientation[] = {ahead.x, ahead.y, ahead.z, above.x, above.y, above.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

void AudioEngine::SetGraph(AudioGraph* graph) {
    if (!m_impl) {
        return;
    }
    // The engine keeps the caller's pointer and RenderGraphPreview uses it, so detach the graph
    // with null before destroying it.
    m_impl->graph = graph;
    Log(LogLevel::Info, "Audio", "Audio graph {} to engine", graph != nullptr ? "attached" : "detached");
}

void AudioEngine::RenderGraphPreview() {
    if (!IsInitialized() || m_impl->graph == nullptr) {
        return;
    }
    std::vector<float>& preview = m_impl->preview;
    preview.resize(kPreviewFrames, 0.0f);
    if (AudioGraphNode* node = m_impl->graph->FindSelectedNode()) {
        node->Render(preview.data(), kPreviewFrames, static_cast<float>(m_impl->output->GetSampleRate()));
    } else {
        // With nothing selected the preview goes silent instead of holding the last node's
        // samples. With no graph at all the early return leaves it as it was.
        std::fill(preview.begin(), preview.end(), 0.0f);
    }
}

std::span<const float> AudioEngine::GetPreview() const {
    // The span looks into the engine's own buffer, so it must not be kept past Shutdown.
    return m_impl ? std::span<const float>(m_impl->preview) : std::span<const float>();
}

void AudioEngine::UpdateLevelMeters(float dt) {
    // Written as a negated comparison so that a not-a-number dt is turned away too.
    if (!IsInitialized() || !(dt > 0.0f)) {
        return;
    }
    // The decay depends on time, not frame count: one step of 0.1 s scales by about 0.55, the same
    // as two steps of 0.05 s.
    const float decay = std::exp(-6.0f * dt);
    for (float& level : m_impl->busLevels) {
        level *= decay;
        if (level < 0.0001f) {
            level = 0.0f;
        }
    }
}

std::array<float, kBusCount> AudioEngine::GetBusLevels() const {
    return IsInitialized() ? m_impl->busLevels : std::array<float, kBusCount>{};
}

std::size_t AudioEngine::GetSoundCount() const { return IsInitialized() ? m_impl->sounds.size() : 0; }

bool AudioEngine::HasSound(std::uint32_t sound) const {
    return IsInitialized() && m_impl->sounds.contains(sound);
}

std::uint32_t AudioEngine::GetSampleRate() const { return IsInitialized() ? m_impl->output->GetSampleRate() : 0; }

bool AudioEngine::RenderNoDeviceOutput(std::span<float> interleaved) {
    if (!IsInitialized() || !m_impl->output->IsLoopback()) {
        return false;
    }
    AudioEngineImpl& impl = *m_impl;
    impl.pump.Stop();  // the caller owns the clock from now on
    impl.output->MakeCurrent();
    const std::uint32_t channels = impl.output->GetChannels();
    // Only whole frames are mixed: 5 floats at 2 channels make 2 frames, and the last float is
    // left untouched.
    std::size_t frames = interleaved.size() / channels;
    float* out = interleaved.data();
    // 2500 frames are mixed as 1024, 1024 and 452, with the streams refilled before each block.
    while (frames > 0) {
        const auto block = static_cast<std::uint32_t>(std::min<std::size_t>(frames, kOfflineBlockFrames));
        impl.streams.RefillAll();
        impl.output->Render(out, block);
        out += std::size_t{block} * channels;
        frames -= block;
    }
    return true;
}

}  // namespace kavo::audio
