// AudioEngine::Play of a two-second clip that has been played before, against
// what a play costs when every play decodes: libsndfile decoding the clip
// into a new OpenAL buffer. Both on an output without a device. `ratio` is
// our time per play over the reference's (goal: at most 0.05).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "engine/audio/audio_engine.h"
#include "engine/audio/private/al_clip_buffer.h"
#include "engine/audio/private/audio_log_bridge.h"
#include "engine/core/files/vfs.h"

namespace {

using Clock = std::chrono::steady_clock;
// TwoSecondWav takes both the frame count and the header's rate from this one constant, so the
// clip stays two seconds long if it changes.
constexpr std::uint32_t kRate = 44100;
constexpr int kBatch = 100;  // plays per timed batch; stopped untimed afterwards
// Each benchmark iteration runs this many rounds, so with the 3 iterations registered below the
// counters keep the fastest of 60 batches per side.
constexpr int kRounds = 20;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Two seconds of 16-bit stereo PCM: a chord, as a game's effect might sound.
std::string TwoSecondWav() {
    const std::uint32_t frames = 2 * kRate;
    std::string out;
    // The helpers append a value's bytes as they lie in memory. RIFF fields are little-endian, so
    // the header comes out right only on a little-endian host.
    auto u32 = [&out](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    out += "RIFF";
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the fmt chunk, 8 for
    // the data chunk's header, then 4 per frame. For 88,200 frames that is 36 + 352,800 = 352,836.
    u32(36 + frames * 4);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    out += "data";
    u32(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The two amplitudes add up to at most 0.3, so the scaled sample stays within about 9,830
        // and the cast to 16 bits cannot overflow.
        const double v = 0.2 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 277 * t);
        const auto sample = static_cast<std::int16_t>(v * 32767);
        u16(static_cast<std::uint16_t>(sample));
        u16(static_cast<std::uint16_t>(sample));
    }
    return out;
}

void BM_PlayDecodedClip(benchmark::State& state) {
    std::string dirPattern = "/tmp/kavo_bench_audio_XXXXXX";
    // mkdtemp replaces the X characters in place, so the string holds the real path from here on.
    if (::mkdtemp(dirPattern.data()) == nullptr) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    const std::filesystem::path dir(dirPattern);
    // The stream is a temporary: it closes at the end of this statement, so the whole clip is on
    // disk before the engine loads it.
    std::ofstream(dir / "clip.wav", std::ios::binary) << TwoSecondWav();
    kavo::core::VFS::Get().SetRootDirectory(dir.string());

    kavo::audio::AudioEngine engine;
    kavo::audio::AudioConfig config;
    config.noDevice = true;
    if (!engine.Init(config)) {
        state.SkipWithError("no audio output");
        return;
    }
    // Take the mixing clock, so no mixing thread runs beside the measurement.
    std::vector<float> frames(256);
    (void)engine.RenderNoDeviceOutput(frames);
    const std::uint32_t clip = engine.LoadClip({"clip.wav", false});
    const kavo::audio::AudioLogBridge log;
    kavo::audio::SoundParams params;
    // This untimed play makes every timed one a repeat play. A handle of 0 counts as a failure.
    if (std::uint32_t first = engine.Play(clip, params); first == 0 || !engine.StopSound(first)) {
        state.SkipWithError("the clip does not play");
        return;
    }

    double ours = std::numeric_limits<double>::max();
    double reference = std::numeric_limits<double>::max();
    std::vector<std::uint32_t> handles(kBatch);
    for (auto _ : state) {
        double iteration = 0.0;
        for (int round = 0; round < kRounds; ++round) {
            const auto t0 = Clock::now();
            for (int i = 0; i < kBatch; ++i) {
                handles[static_cast<std::size_t>(i)] = engine.Play(clip, params);
            }
            const auto t1 = Clock::now();
            for (std::uint32_t handle : handles) {
                (void)engine.StopSound(handle);
            }
            const auto t2 = Clock::now();
            // The sounds are stopped by now, so their handles can be overwritten with buffer
            // names.
            for (int i = 0; i < kBatch; ++i) {
                (void)kavo::audio::DecodeClipToBuffer("clip.wav", log, &handles[static_cast<std::size_t>(i)]);
            }
            const auto t3 = Clock::now();
            for (std::uint32_t buffer : handles) {
                kavo::audio::DeleteClipBuffer(buffer);
            }
            ours = std::min(ours, Seconds(t0, t1) / kBatch);
            reference = std::min(reference, Seconds(t2, t3) / kBatch);
            // Only the plays count towards the reported time; stopping, decoding and deleting stay
            // out.
            iteration += Seconds(t0, t1);
        }
        state.SetIterationTime(iteration);
    }
    engine.Shutdown();
    std::filesystem::remove_all(dir);
    state.counters["ratio"] = ours / reference;
    state.counters["play_us"] = ours * 1e6;
    state.counters["decode_us"] = reference * 1e6;
}
BENCHMARK(BM_PlayDecodedClip)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace
