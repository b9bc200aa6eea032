#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/audio_result.h"
#include "engine/audio/private/vfs_file_bridge.h"

struct sf_private_tag;

namespace kavo::audio {

class AudioLogBridge;

/// A sound file decoded by libsndfile from the bytes the file bridge read, as
/// interleaved float frames.
class SoundFileReader {
public:
    /// Opens the file through the bridge and its format with the decoder.
    /// DoesNotExist (and the bridge's other codes) when it cannot be read,
    /// InvalidFile when it is no sound file the decoder knows. The decoder's
    /// own message goes to the log bridge.
    [[nodiscard]] static AudioResult Open(const std::string& path, const AudioLogBridge& log,
                                          std::unique_ptr<SoundFileReader>* out);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    [[nodiscard]] std::uint32_t GetChannels() const { return m_channels; }
    [[nodiscard]] std::uint32_t GetSampleRate() const { return m_sampleRate; }
    /// Frames the file's header announces (it may lie; never trust it for memory).
    [[nodiscard]] std::uint64_t GetAnnouncedFrames() const { return m_announcedFrames; }
    /// Size of the encoded file in bytes.
    [[nodiscard]] std::size_t GetFileSize() const { return m_file->bytes.size(); }

    /// Decodes up to `frames` frames into `out` (frames times channels
    /// floats); returns the frames decoded, 0 at the end or on an error.
    [[nodiscard]] std::size_t ReadFrames(float* out, std::size_t frames);
    /// Back to the first frame. False when the decoder cannot seek.
    [[nodiscard]] bool Rewind();

private:
    SoundFileReader() = default;

    std::unique_ptr<VfsSoundFile> m_file;  // the decoder reads from it until closed
    sf_private_tag* m_sndfile = nullptr;
    std::uint32_t m_channels = 0;
    std::uint32_t m_sampleRate = 0;
    std::uint64_t m_announcedFrames = 0;
};

}  // namespace kavo::audio
