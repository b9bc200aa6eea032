#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/audio/private/audio_log_bridge.h"
#include "engine/audio/private/audio_pump.h"
#include "engine/audio/private/openal_output.h"
#include "engine/audio/private/sound_stream.h"
#include "engine/audio/private/stream_set.h"
#include "engine/audio/sound_params.h"

namespace kavo::audio {

class AudioGraph;

/// A registered clip. A non-streaming clip is decoded once, at its first
/// successful play, and its buffer is shared by all its sounds.
struct ClipRecord {
    std::string path;
    bool streaming = false;
    std::uint32_t buffer = 0;  // AL buffer; 0 until decoded
};

/// A sound in the sound table: its AL source (a voice of the mixer), its bus
/// and what is needed to apply bus volumes and to reclaim it.
struct SoundRecord {
    std::uint32_t source = 0;  // AL source
    std::uint8_t bus = 0;
    bool initialized = false;
    float volume = 1.0f;  // the sound's own gain, before the bus volume
    bool loop = false;
    bool started = false;
    std::unique_ptr<SoundStream> stream;  // streaming clips only
};

/// What an initialized AudioEngine holds.
struct AudioEngineImpl {
    std::unique_ptr<OpenAlOutput> output;  // the device (or loopback) and its context
    AudioLogBridge log;                    // set up only with a device
    std::array<float, kBusCount> busVolumes{1.0f, 1.0f, 1.0f, 1.0f};
    float masterVolume = 1.0f;
    bool initialized = false;
    std::array<float, kBusCount> busLevels{};  // level meters
    std::uint32_t nextClipId = 1;
    std::unordered_map<std::uint32_t, ClipRecord> clips;
    std::uint32_t nextSoundId = 1;
    std::unordered_map<std::uint32_t, SoundRecord> sounds;
    AudioGraph* graph = nullptr;  // not owned
    std::vector<float> preview;
    StreamSet streams;  // the streaming sounds, for the pump
    AudioPump pump;     // stopped before anything above is released
};

}  // namespace kavo::audio
