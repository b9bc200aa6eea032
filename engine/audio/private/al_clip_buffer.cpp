/*
 * Turns a whole sound file into one OpenAL buffer of interleaved floats. The channel count is
 * matched to a buffer format before any samples are decoded, the samples then collect in memory
 * chunk by chunk, and only a complete clip is uploaded. The caller's id is written on success
 * alone.
 */
#include "engine/audio/private/al_clip_buffer.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "engine/audio/private/al_errors.h"
#include "engine/audio/private/audio_log_bridge.h"
#include "engine/audio/private/sound_file_reader.h"

namespace kavo::audio {

namespace {

constexpr std::size_t kDecodeChunkFrames = 16384;

}  // namespace

int FloatBufferFormat(std::uint32_t channels) {
    switch (channels) {
        case 1: return AL_FORMAT_MONO_FLOAT32;
        case 2: return AL_FORMAT_STEREO_FLOAT32;
        default: break;
    }
    // Mono and stereo skip this test; the wider layouts depend on the extension. Counts such as 3
    // or 5 give 0 even when it is present.
    if (alIsExtensionPresent("AL_EXT_MCFORMATS") == AL_FALSE) {
        return 0;
    }
    switch (channels) {
        case 4: return AL_FORMAT_QUAD32;
        case 6: return AL_FORMAT_51CHN32;
        case 7: return AL_FORMAT_61CHN32;
        case 8: return AL_FORMAT_71CHN32;
        default: return 0;
    }
}

AudioResult DecodeClipToBuffer(const std::string& path, const AudioLogBridge& log, std::uint32_t* buffer) {
    std::unique_ptr<SoundFileReader> reader;
    if (const AudioResult opened = SoundFileReader::Open(path, log, &reader); opened != AudioResult::Success) {
        return opened;
    }
    const std::uint32_t channels = reader->GetChannels();
    const int format = FloatBufferFormat(channels);
    if (format == 0) {
        log.Post(LibraryLogLevel::Error, fmt::format("'{}': {} channels are not supported", path, channels));
        return AudioResult::FormatNotSupported;
    }
    // The header's frame count only sizes the first allocation, and never
    // beyond what the encoded bytes could plausibly hold.
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(reader->GetAnnouncedFrames() * channels, reader->GetFileSize())));
    // 512 MiB at 4 bytes a float allows 134,217,728 samples, which also keeps the byte count
    // within ALsizei at the upload.
    const std::uint64_t maxSamples = kMaxDecodedClipBytes / sizeof(float);
    std::vector<float> chunk(kDecodeChunkFrames * channels);
    for (;;) {
        const std::size_t frames = reader->ReadFrames(chunk.data(), kDecodeChunkFrames);
        if (samples.size() + frames * channels > maxSamples) {
            return AudioResult::TooBig;
        }
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(frames * channels));
        // A short read marks the end, so a clip of exactly 16384 frames takes a second read that
        // returns 0.
        if (frames < kDecodeChunkFrames) {
            break;
        }
    }

    (void)alGetError();
    ALuint id = 0;
    alGenBuffers(1, &id);
    alBufferData(id, format, samples.data(), static_cast<ALsizei>(samples.size() * sizeof(float)),
                 static_cast<ALsizei>(reader->GetSampleRate()));
    // One check covers both calls above, because AL keeps the first error until it is read. If
    // generating the buffer failed, id is still 0 and there is nothing to delete.
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        log.Post(LibraryLogLevel::Error, fmt::format("alBufferData for '{}' failed: {}", path, AlErrorName(error)));
        if (id != 0 && alIsBuffer(id) == AL_TRUE) {
            alDeleteBuffers(1, &id);
        }
        return ResultFromAlError(error);
    }
    *buffer = id;
    return AudioResult::Success;
}

void DeleteClipBuffer(std::uint32_t buffer) {
    if (buffer != 0) {
        const ALuint id = buffer;
        alDeleteBuffers(1, &id);
    }
}

}  // namespace kavo::audio
