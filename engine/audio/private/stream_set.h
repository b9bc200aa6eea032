#pragma once

#include <mutex>
#include <vector>

namespace kavo::audio {

class SoundStream;

/// The streams being played, shared between the main thread (which adds and
/// removes them) and the audio pump (which refills them).
class StreamSet {
public:
    void Add(SoundStream* stream);
    /// Once this returns, the pump no longer touches the stream.
    void Remove(SoundStream* stream);
    /// Tops up every stream's queue.
    void RefillAll();

private:
    std::mutex m_mutex;
    std::vector<SoundStream*> m_streams;  // owned by the sound table
};

}  // namespace kavo::audio
