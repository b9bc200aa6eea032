#pragma once

#include <cstdint>
#include <memory>

#include "engine/audio/audio_result.h"

struct ALCdevice_struct;
struct ALCcontext_struct;

namespace kavo::audio {

class AudioLogBridge;

/// The mixer's output: an OpenAL Soft device with its context. Either the
/// default sound device, or a loopback device that mixes only when asked
/// (no sound card needed), whose frames the layer pulls at the pace of real
/// time or, offline, on demand.
class OpenAlOutput {
public:
    /// The default playback device; `frequency` 0 keeps its own format,
    /// otherwise the mixer runs at that rate. NoDevice when there is none.
    [[nodiscard]] static AudioResult OpenDevice(std::uint32_t frequency, const AudioLogBridge& log,
                                                std::unique_ptr<OpenAlOutput>* out);
    /// A loopback device mixing float frames at this rate and channel count.
    [[nodiscard]] static AudioResult OpenLoopback(std::uint32_t sampleRate, std::uint32_t channels,
                                                  const AudioLogBridge& log, std::unique_ptr<OpenAlOutput>* out);
    ~OpenAlOutput();
    OpenAlOutput(const OpenAlOutput&) = delete;
    OpenAlOutput& operator=(const OpenAlOutput&) = delete;

    /// Makes the context current on the calling thread (a no-op when it is).
    void MakeCurrent() const;
    /// Clears the calling thread's context when it is this one.
    void ReleaseCurrent() const;

    [[nodiscard]] bool IsLoopback() const { return m_loopback; }
    /// Mixing rate in Hz; channels of a loopback output (0 for a device).
    [[nodiscard]] std::uint32_t GetSampleRate() const { return m_sampleRate; }
    [[nodiscard]] std::uint32_t GetChannels() const { return m_channels; }

    /// Loopback only: mixes `frames` frames into `out` (frames times channels floats).
    void Render(float* out, std::uint32_t frames);

private:
    OpenAlOutput() = default;

    ALCdevice_struct* m_device = nullptr;
    ALCcontext_struct* m_context = nullptr;
    bool m_loopback = false;
    std::uint32_t m_sampleRate = 0;
    std::uint32_t m_channels = 0;
};

}  // namespace kavo::audio
