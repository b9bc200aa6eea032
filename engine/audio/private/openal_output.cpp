/*
 * Opens an OpenAL Soft device, creates a context on it and holds both in one object until
 * destruction. Both factories take the same path: open the device, create the context, then wrap
 * the two handles and fill the caller's pointer only on success. Neither factory makes the context
 * current; a thread does that through MakeCurrent before it uses AL.
 */
#include "engine/audio/private/openal_output.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <fmt/format.h>

#include "engine/audio/private/al_errors.h"
#include "engine/audio/private/audio_log_bridge.h"

namespace kavo::audio {

namespace {

// 0 marks a count without a loopback layout, such as 3 or 5; OpenLoopback rejects it before asking
// the library.
ALCenum LoopbackChannels(std::uint32_t channels) {
    switch (channels) {
        case 1: return ALC_MONO_SOFT;
        case 2: return ALC_STEREO_SOFT;
        case 4: return ALC_QUAD_SOFT;
        case 6: return ALC_5POINT1_SOFT;
        case 7: return ALC_6POINT1_SOFT;
        case 8: return ALC_7POINT1_SOFT;
        default: return 0;
    }
}

// ResultFromAlError cannot serve here: it would take ALC_INVALID_DEVICE for AL_INVALID_NAME and
// answer InvalidArgs instead of NoDevice.
AudioResult ResultFromAlcError(ALCenum error) {
    switch (error) {
        case ALC_INVALID_DEVICE: return AudioResult::NoDevice;
        case ALC_INVALID_ENUM:
        case ALC_INVALID_VALUE: return AudioResult::InvalidArgs;
        case ALC_OUT_OF_MEMORY: return AudioResult::OutOfMemory;
        default: return AudioResult::Error;
    }
}

// Creates the context, or closes the device on failure.
AudioResult CreateContext(ALCdevice* device, const ALCint* attributes, const AudioLogBridge& log,
                          ALCcontext** context) {
    *context = alcCreateContext(device, attributes);
    if (*context == nullptr) {
        // The error and the device name are read before the close, which ends the handle's life.
        // Callers must not close the device again after a failure.
        const ALCenum error = alcGetError(device);
        log.Post(LibraryLogLevel::Error, fmt::format("Could not create a context on '{}' ({})",
                                                     alcGetString(device, ALC_DEVICE_SPECIFIER), AlcErrorName(error)));
        alcCloseDevice(device);
        return ResultFromAlcError(error);
    }
    return AudioResult::Success;
}

}  // namespace

AudioResult OpenAlOutput::OpenDevice(std::uint32_t frequency, const AudioLogBridge& log,
                                     std::unique_ptr<OpenAlOutput>* out) {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        log.Post(LibraryLogLevel::Error,
                 fmt::format("Could not open the default playback device ({})", AlcErrorName(alcGetError(nullptr))));
        return AudioResult::NoDevice;
    }
    // Attributes are key and value pairs ended by a 0. For a frequency of 0 a null list is passed
    // instead, which leaves the rate to the device.
    const ALCint withRate[] = {ALC_FREQUENCY, static_cast<ALCint>(frequency), 0};
    ALCcontext* context = nullptr;
    if (const AudioResult created = CreateContext(device, frequency != 0 ? withRate : nullptr, log, &context);
        created != AudioResult::Success) {
        return created;
    }
    // The constructor is private, so std::make_unique cannot reach it. Once the two handles are
    // stored, the destructor is responsible for them.
    std::unique_ptr<OpenAlOutput> output(new OpenAlOutput());
    output->m_device = device;
    output->m_context = context;
    ALCint rate = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    // The requested rate is only a wish, so the actual one is read back: asking for 44100 on a
    // device that runs at 48000 stores 48000.
    output->m_sampleRate = rate > 0 ? static_cast<std::uint32_t>(rate) : frequency;
    log.Post(LibraryLogLevel::Info,
             fmt::format("Playing on '{}' at {} Hz", alcGetString(device, ALC_DEVICE_SPECIFIER), rate));
    *out = std::move(output);
    return AudioResult::Success;
}

AudioResult OpenAlOutput::OpenLoopback(std::uint32_t sampleRate, std::uint32_t channels, const AudioLogBridge& log,
                                       std::unique_ptr<OpenAlOutput>* out) {
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_FALSE) {
        log.Post(LibraryLogLevel::Error, "ALC_SOFT_loopback is not available");
        return AudioResult::NoDevice;
    }
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (device == nullptr) {
        log.Post(LibraryLogLevel::Error,
                 fmt::format("Could not open a loopback device ({})", AlcErrorName(alcGetError(nullptr))));
        return AudioResult::NoDevice;
    }
    const ALCenum layout = LoopbackChannels(channels);
    // ALCsizei is signed, so rates above 0x7fffffff are refused before the cast. The tests run
    // left to right, and the library is asked only about a known layout and a rate that fits.
    if (layout == 0 || sampleRate > 0x7fffffffu ||
        alcIsRenderFormatSupportedSOFT(device, static_cast<ALCsizei>(sampleRate), layout, ALC_FLOAT_SOFT) == ALC_FALSE) {
        log.Post(LibraryLogLevel::Error,
                 fmt::format("Cannot mix {} Hz / {} ch float frames without a device", sampleRate, channels));
        alcCloseDevice(device);
        return AudioResult::FormatNotSupported;
    }
    // No limiter: the frames are the plain mix, as a sound card would get it.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, layout, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(sampleRate), ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                                 0};
    ALCcontext* context = nullptr;
    if (const AudioResult created = CreateContext(device, attributes, log, &context);
        created != AudioResult::Success) {
        return created;
    }
    std::unique_ptr<OpenAlOutput> output(new OpenAlOutput());
    output->m_device = device;
    output->m_context = context;
    output->m_loopback = true;
    output->m_sampleRate = sampleRate;
    output->m_channels = channels;
    *out = std::move(output);
    return AudioResult::Success;
}

OpenAlOutput::~OpenAlOutput() {
    // Teardown reverses creation: detach, destroy the context, close the device. This clears the
    // binding of the destroying thread only, so another thread that made the context current must
    // call ReleaseCurrent itself first.
    ReleaseCurrent();
    if (m_context != nullptr) {
        alcDestroyContext(m_context);
    }
    if (m_device != nullptr) {
        alcCloseDevice(m_device);
    }
}

void OpenAlOutput::MakeCurrent() const {
    // The binding is per thread, so the audio thread and a caller's thread can each have this
    // context current.
    if (alcGetThreadContext() != m_context) {
        alcSetThreadContext(m_context);
    }
}

void OpenAlOutput::ReleaseCurrent() const {
    if (m_context != nullptr && alcGetThreadContext() == m_context) {
        alcSetThreadContext(nullptr);
    }
}

void OpenAlOutput::Render(float* out, std::uint32_t frames) {
    // With a real device nothing is written to `out`, since the library mixes by itself.
    if (m_loopback) {
        alcRenderSamplesSOFT(m_device, out, static_cast<ALCsizei>(frames));
    }
}

}  // namespace kavo::audio
