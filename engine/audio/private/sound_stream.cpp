/*
 * Plays a clip by decoding it block by block into a small ring of AL buffers. Open prepares the
 * decoder, a scratch block and the buffers; Attach then binds a source and primes its queue, and
 * Refill must be called repeatedly to recycle played buffers. Both go through FillBuffer, which
 * also does the looping. Once it finds no more data, m_drained stays set and the queue just runs
 * out.
 */
#include "engine/audio/private/sound_stream.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>

#include <fmt/format.h>

#include "engine/audio/private/al_clip_buffer.h"
#include "engine/audio/private/al_errors.h"
#include "engine/audio/private/audio_log_bridge.h"

namespace kavo::audio {

AudioResult SoundStream::Open(const std::string& path, const AudioLogBridge& log, std::unique_ptr<SoundStream>* out) {
    std::unique_ptr<SoundFileReader> reader;
    if (const AudioResult opened = SoundFileReader::Open(path, log, &reader); opened != AudioResult::Success) {
        return opened;
    }
    const int format = FloatBufferFormat(reader->GetChannels());
    if (format == 0) {
        log.Post(LibraryLogLevel::Error,
                 fmt::format("'{}': {} channels are not supported", path, reader->GetChannels()));
        return AudioResult::FormatNotSupported;
    }
    // The stream owns the decoder from here on, so the error return below frees both.
    std::unique_ptr<SoundStream> stream(new SoundStream(std::move(reader), log, format));
    stream->m_scratch.resize(kFramesPerBuffer * stream->m_reader->GetChannels());
    (void)alGetError();
    alGenBuffers(static_cast<ALsizei>(kBufferCount), stream->m_buffers.data());
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        // Zeroed names tell the destructor that there is nothing to delete.
        stream->m_buffers.fill(0);
        log.Post(LibraryLogLevel::Error, fmt::format("alGenBuffers for '{}' failed: {}", path, AlErrorName(error)));
        return ResultFromAlError(error);
    }
    *out = std::move(stream);
    return AudioResult::Success;
}

SoundStream::~SoundStream() {
    if (m_source != 0) {
        // The order matters: AL refuses to detach the queue of a playing source, and to delete
        // buffers that are still queued.
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);  // unqueues everything
    }
    if (m_buffers[0] != 0) {
        alDeleteBuffers(static_cast<ALsizei>(kBufferCount), m_buffers.data());
    }
}

bool SoundStream::FillBuffer(std::uint32_t buffer) {
    std::size_t frames = m_reader->ReadFrames(m_scratch.data(), kFramesPerBuffer);
    // Zero frames means the end or a decoding error. The second read happens once, so a looping
    // clip without any frames returns false instead of spinning.
    if (frames == 0 && m_loop && m_reader->Rewind()) {
        frames = m_reader->ReadFrames(m_scratch.data(), kFramesPerBuffer);
    }
    if (frames == 0) {
        return false;
    }
    // The size is in bytes and follows the frames really decoded, so a short last block carries no
    // stale samples: 4096 stereo frames are 4096 * 2 * 4 = 32768 bytes.
    alBufferData(buffer, m_format, m_scratch.data(),
                 static_cast<ALsizei>(frames * m_reader->GetChannels() * sizeof(float)),
                 static_cast<ALsizei>(m_reader->GetSampleRate()));
    return true;
}

AudioResult SoundStream::Attach(std::uint32_t source, bool loop) {
    m_source = source;
    m_loop = loop;
    (void)alGetError();
    std::size_t queued = 0;
    for (std::uint32_t buffer : m_buffers) {
        if (!FillBuffer(buffer)) {
            // A short clip uses fewer buffers: 10000 frames without looping fill 4096, 4096 and
            // 1808, and the fourth call drains the stream.
            m_drained = true;
            break;
        }
        alSourceQueueBuffers(m_source, 1, &buffer);
        ++queued;
    }
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        m_log.Post(LibraryLogLevel::Error, fmt::format("queueing a stream failed: {}", AlErrorName(error)));
        return ResultFromAlError(error);
    }
    return queued > 0 ? AudioResult::Success : AudioResult::InvalidFile;
}

void SoundStream::Refill() {
    if (m_source == 0) {
        return;
    }
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    if (processed <= 0) {
        return;
    }
    // Every played buffer leaves the queue, so a restarted source never plays
    // one of them again.
    std::array<ALuint, kBufferCount> played{};
    // Clamped because AL writes that many names into the fixed array.
    const auto count = static_cast<std::size_t>(std::min<ALint>(processed, static_cast<ALint>(kBufferCount)));
    alSourceUnqueueBuffers(m_source, static_cast<ALsizei>(count), played.data());
    bool queuedAny = false;
    // After draining, unqueued buffers stay idle until the destructor deletes them.
    for (std::size_t i = 0; i < count && !m_drained; ++i) {
        if (!FillBuffer(played[i])) {
            m_drained = true;
            break;
        }
        alSourceQueueBuffers(m_source, 1, &played[i]);
        queuedAny = true;
    }
    if (queuedAny) {
        // A source that played every queued buffer has stopped; the new data
        // would otherwise never be heard.
        ALint state = AL_STOPPED;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) {
            alSourcePlay(m_source);
        }
    }
}

}  // namespace kavo::audio
