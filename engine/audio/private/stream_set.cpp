/*
 * Keeps raw stream pointers behind one mutex. RefillAll holds it for the whole pass, so Remove
 * waits for a running pass to end.
 */
#include "engine/audio/private/stream_set.h"

#include <algorithm>

#include "engine/audio/private/sound_stream.h"

namespace kavo::audio {

void StreamSet::Add(SoundStream* stream) {
    const std::lock_guard lock(m_mutex);
    m_streams.push_back(stream);
}

void StreamSet::Remove(SoundStream* stream) {
    const std::lock_guard lock(m_mutex);
    std::erase(m_streams, stream);
}

void StreamSet::RefillAll() {
    const std::lock_guard lock(m_mutex);
    for (SoundStream* stream : m_streams) {
        stream->Refill();
    }
}

}  // namespace kavo::audio
