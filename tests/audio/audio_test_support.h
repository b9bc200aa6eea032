#pragma once

// Shared by the audio tests: float WAV files written by hand, an engine
// without a device whose clock the test drives, and level measurements.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/audio/audio_engine.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace kavo::audio::test {

inline constexpr std::uint32_t kRate = 44100;

/// A 32-bit float WAV file (format tag 3) of interleaved frames.
inline std::string FloatWav(const std::vector<float>& samples, std::uint32_t channels, std::uint32_t rate = kRate) {
    std::string out;
    auto u32 = [&out](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    out += "RIFF";
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    u16(3);
    u16(static_cast<std::uint16_t>(channels));
    u32(rate);
    u32(rate * channels * 4);
    u16(static_cast<std::uint16_t>(channels * 4));
    u16(32);
    out += "data";
    u32(dataBytes);
    out.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return out;
}

/// Frames in one period of the test sine.
inline constexpr std::size_t kSinePeriod = 100;

/// A mono sine of 441 Hz (100 samples a period at 44.1 kHz).
inline std::vector<float> Sine(double seconds, float amplitude = 0.25f) {
    std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = amplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 441.0 * i / kRate));
    }
    return s;
}

/// Root-mean-square over interleaved stereo frames [first, first + count).
inline double Rms(const std::vector<float>& stereo, std::size_t first, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = first * 2; i < (first + count) * 2; ++i) {
        sum += double(stereo[i]) * stereo[i];
    }
    return std::sqrt(sum / double(count * 2));
}

/// The first frame from which the rest of the output stays silent.
inline std::size_t SilentFrom(const std::vector<float>& stereo) {
    std::size_t frames = stereo.size() / 2;
    while (frames > 0 && std::fabs(stereo[frames * 2 - 1]) < 1e-6f && std::fabs(stereo[frames * 2 - 2]) < 1e-6f) {
        --frames;
    }
    return frames;
}

/// An initialized engine without a device, its clips in a private folder
/// that the virtual file system reads loose files from.
class AudioEngineFixture : public ::testing::Test {
protected:
    ~AudioEngineFixture() override { engine.Shutdown(); }
    void SetUp() override {
        AudioConfig config;
        config.noDevice = true;
        ASSERT_TRUE(engine.Init(config));
        // The test drives the mixing clock from here on: nothing plays
        // between a Play and the next Render.
        ASSERT_TRUE(engine.RenderNoDeviceOutput({}));
    }

    /// Writes a clip file and registers it.
    std::uint32_t Clip(const std::string& name, const std::vector<float>& samples, std::uint32_t channels = 1,
                       bool streaming = false) {
        WriteFile(name, FloatWav(samples, channels));
        return engine.LoadClip({name, streaming});
    }
    void WriteFile(const std::string& name, const std::string& bytes) { kavo::test::WriteTestFile(m_dir / name, bytes); }
    void RemoveFile(const std::string& name) { std::remove((m_dir / name).c_str()); }

    /// Mixes the next frames (stereo).
    std::vector<float> Render(double seconds) {
        std::vector<float> out(static_cast<std::size_t>(seconds * kRate) * 2);
        EXPECT_TRUE(engine.RenderNoDeviceOutput(out));
        return out;
    }

    kavo::test::LogCapture log;
    AudioEngine engine;

private:
    kavo::test::TempDir m_dir;
    kavo::test::ScopedVfsRoot m_root{m_dir.Str()};
};

}  // namespace kavo::audio::test
