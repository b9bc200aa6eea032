#include "engine/audio/private/audio_pump.h"

#include <chrono>
#include <vector>

#include "engine/audio/private/openal_output.h"
#include "engine/audio/private/stream_set.h"
#include "engine/core/platform/platform_thread.h"
#include "engine/core/platform/signal_stack.h"

namespace kavo::audio {

namespace {

using Clock = std::chrono::steady_clock;

// Frames mixed per turn without a device: short enough that a stream's queue
// never runs dry between turns.
constexpr std::uint32_t kBlockFrames = 512;
// With a device the library mixes on its own; the pump only refills streams.
constexpr std::chrono::milliseconds kDevicePeriod{10};
// Further behind than this (a stalled machine), the clock is reset instead of
// mixing the whole backlog at once.
constexpr std::chrono::milliseconds kMaxBacklog{200};

}  // namespace

void AudioPump::Start(OpenAlOutput& output, StreamSet& streams) {
    Stop();
    m_stop = false;
    m_thread = std::thread([this, &output, &streams] { Run(output, streams); });
}

void AudioPump::Stop() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void AudioPump::Run(OpenAlOutput& output, StreamSet& streams) {
    pal::EnsureSignalStack();
    pal::SetCurrentThreadName("Audio");
    output.MakeCurrent();
    const bool mixHere = output.IsLoopback();
    const auto blockTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(kBlockFrames) / output.GetSampleRate()));
    std::vector<float> scratch(mixHere ? std::size_t{kBlockFrames} * output.GetChannels() : 0);

    auto next = Clock::now();
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        streams.RefillAll();
        if (mixHere) {
            output.Render(scratch.data(), kBlockFrames);
            next += blockTime;
        } else {
            next += kDevicePeriod;
        }
        if (Clock::now() - next > kMaxBacklog) {
            next = Clock::now();
        }
        lock.lock();
        m_wake.wait_until(lock, next, [this] { return m_stop; });
    }
    lock.unlock();
    output.ReleaseCurrent();
}

}  // namespace kavo::audio
