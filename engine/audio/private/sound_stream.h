#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_result.h"
#include "engine/audio/private/sound_file_reader.h"

namespace kavo::audio {

class AudioLogBridge;

/// A clip decoded while it plays: a source fed from a short queue of AL
/// buffers that Refill tops up from the decoder. Looping rewinds the decoder,
/// so a stream loops without a gap. The caller serialises Refill with the
/// stream's other calls and keeps a context current.
class SoundStream {
public:
    /// Buffers in the queue and frames per buffer (about 0.37 s queued at 44.1 kHz).
    static constexpr std::size_t kBufferCount = 4;
    static constexpr std::size_t kFramesPerBuffer = 4096;

    /// Opens the clip through the file bridge for streaming.
    [[nodiscard]] static AudioResult Open(const std::string& path, const AudioLogBridge& log,
                                          std::unique_ptr<SoundStream>* out);
    /// Detaches the buffers from the source and frees them.
    ~SoundStream();
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    /// Fills and queues the first buffers on the source (once, before it starts).
    [[nodiscard]] AudioResult Attach(std::uint32_t source, bool loop);
    /// Replaces played buffers with newly decoded ones; restarts a source that
    /// ran dry while data remained. Cheap when nothing was played.
    void Refill();
    /// True once the last frame has been queued (never for a loop).
    [[nodiscard]] bool IsDrained() const { return m_drained; }

private:
    explicit SoundStream(std::unique_ptr<SoundFileReader> reader, const AudioLogBridge& log, int format)
        : m_reader(std::move(reader)), m_log(log), m_format(format) {}
    // Decodes the next block into the buffer; false when nothing is left.
    [[nodiscard]] bool FillBuffer(std::uint32_t buffer);

    std::unique_ptr<SoundFileReader> m_reader;
    const AudioLogBridge& m_log;
    int m_format = 0;
    std::array<std::uint32_t, kBufferCount> m_buffers{};
    std::vector<float> m_scratch;
    std::uint32_t m_source = 0;
    bool m_loop = false;
    bool m_drained = false;
};

}  // namespace kavo::audio
