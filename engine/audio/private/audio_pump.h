#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kavo::audio {

class OpenAlOutput;
class StreamSet;

/// The layer's own audio thread: keeps the streams' queues topped up and,
/// for an output without a device, mixes it at the pace of real time so
/// sounds advance, loop and finish as they would on a sound card (the mixed
/// frames are dropped).
class AudioPump {
public:
    AudioPump() = default;
    ~AudioPump() { Stop(); }
    AudioPump(const AudioPump&) = delete;
    AudioPump& operator=(const AudioPump&) = delete;

    void Start(OpenAlOutput& output, StreamSet& streams);
    /// Joins the thread; safe to call when it is not running.
    void Stop();
    [[nodiscard]] bool IsRunning() const { return m_thread.joinable(); }

private:
    void Run(OpenAlOutput& output, StreamSet& streams);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

}  // namespace kavo::audio
