// What the audio engine mixes, measured on the output of an engine without a
// device. Levels are compared with a reference sound rather than taken as
// absolute values, which depend on the mixer's panning.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "tests/audio/audio_test_support.h"

namespace kavo::audio::test {
namespace {

using AudioMixTest = AudioEngineFixture;

// Frames skipped after a start or a change, while the mixer fades gains in.
constexpr std::size_t kSettle = 2000;

// Over whole periods of the test sine, so the phase does not weigh in.
double SteadyRms(const std::vector<float>& out) {
    return Rms(out, kSettle, (out.size() / 2 - kSettle) / kSinePeriod * kSinePeriod);
}

TEST_F(AudioMixTest, BusAndMasterVolumesScaleSoundsAlreadyPlaying) {
    struct Case {
        const char* what;
        int bus;       // -1: the master volume
        float volume;  // set while the sound plays on bus 1
        double ratio;  // of the output level afterwards to before
    };
    const Case cases[] = {
        {"its bus at half", 1, 0.5f, 0.5},
        {"another bus", 2, 0.5f, 1.0},
        {"bus 0 does not scale the others", 0, 0.25f, 1.0},
        {"master at half", -1, 0.5f, 0.5},
        {"negative master is silence", -1, -1.0f, 0.0},
    };
    const std::uint32_t clip = Clip("sine.wav", Sine(1.0));
    for (const Case& c : cases) {
        for (std::uint8_t bus = 0; bus < kBusCount; ++bus) {
            engine.SetBusVolume(bus, 1.0f);
        }
        engine.SetMasterVolume(1.0f);
        SoundParams params;
        params.bus = 1;
        params.loop = true;
        const std::uint32_t sound = engine.Play(clip, params);
        ASSERT_NE(sound, 0u);
        const double before = SteadyRms(Render(0.2));
        ASSERT_GT(before, 0.05) << c.what;
        if (c.bus < 0) {
            engine.SetMasterVolume(c.volume);
        } else {
            engine.SetBusVolume(static_cast<std::uint8_t>(c.bus), c.volume);
        }
        const double after = SteadyRms(Render(0.2));
        EXPECT_NEAR(after / before, c.ratio, 1e-3) << c.what;
        EXPECT_TRUE(engine.StopSound(sound));
    }
}

TEST_F(AudioMixTest, SpatialSoundsFadeWithDistanceByTheirModel) {
    struct Case {
        const char* what;
        std::uint8_t attenuation;
        float distance;
        double ratio;  // of the level at `distance` to the level at the min distance
    };
    constexpr float kMin = 2.0f;
    constexpr float kMax = 20.0f;
    const Case cases[] = {
        {"inverse at twice the min distance: half", kAttenuationInverse, 2 * kMin, 0.5},
        {"inverse inside the min distance: full", kAttenuationInverse, kMin / 2, 1.0},
        {"linear halfway to the max distance", kAttenuationLinear, (kMin + kMax) / 2, 0.5},
        {"linear at the max distance: silent", kAttenuationLinear, kMax, 0.0},
        {"linear beyond the max distance: silent", kAttenuationLinear, 2 * kMax, 0.0},
        {"none: no fading", kAttenuationNone, 3 * kMax, 1.0},
        {"unknown model: inverse", 9, 4 * kMin, 0.25},
    };
    const std::uint32_t clip = Clip("mono.wav", Sine(1.0));
    const auto levelAt = [&](std::uint8_t attenuation, float distance) {
        SoundParams params;
        params.spatial = true;
        params.loop = true;
        params.attenuation = attenuation;
        params.minDistance = kMin;
        params.maxDistance = kMax;
        params.position = glm::vec3(0.0f, 0.0f, distance);  // straight ahead of the listener
        const std::uint32_t sound = engine.Play(clip, params);
        EXPECT_NE(sound, 0u);
        const double level = SteadyRms(Render(0.15));
        EXPECT_TRUE(engine.StopSound(sound));
        return level;
    };
    for (const Case& c : cases) {
        const double reference = levelAt(c.attenuation, kMin);
        ASSERT_GT(reference, 0.05) << c.what;
        EXPECT_NEAR(levelAt(c.attenuation, c.distance) / reference, c.ratio, 2e-3) << c.what;
    }
}

TEST_F(AudioMixTest, PitchAboveZeroChangesTheTimeToTheEnd) {
    struct Case {
        float pitch;
        std::size_t endFrame;  // a 0.5 s clip at 44.1 kHz
    };
    const Case cases[] = {{1.0f, 22050}, {2.0f, 11025}, {0.5f, 44100}, {0.0f, 22050}, {-2.0f, 22050}};
    const std::uint32_t clip = Clip("half.wav", Sine(0.5));
    for (const Case& c : cases) {
        SoundParams params;
        params.pitch = c.pitch;
        ASSERT_NE(engine.Play(clip, params), 0u);
        const std::size_t end = SilentFrom(Render(1.2));
        EXPECT_NEAR(static_cast<double>(end), static_cast<double>(c.endFrame), 64.0) << "pitch " << c.pitch;
        engine.ReclaimFinishedSounds();
        EXPECT_EQ(engine.GetSoundCount(), 0u);
    }
}

TEST_F(AudioMixTest, LoopingSoundPlaysPastItsLengthAndStays) {
    const std::uint32_t clip = Clip("short.wav", Sine(0.1));
    SoundParams params;
    params.loop = true;
    const std::uint32_t sound = engine.Play(clip, params);
    const std::vector<float> out = Render(0.5);
    const double first = Rms(out, kSettle, 2000);
    EXPECT_GT(first, 0.05);
    EXPECT_NEAR(Rms(out, out.size() / 2 - 2000, 2000) / first, 1.0, 1e-3);
    engine.ReclaimFinishedSounds();
    EXPECT_TRUE(engine.HasSound(sound));
}

TEST_F(AudioMixTest, FinishedOneShotLeavesTheTable) {
    const std::uint32_t clip = Clip("blip.wav", Sine(0.05));
    const std::uint32_t sound = engine.Play(clip, {});
    engine.ReclaimFinishedSounds();
    EXPECT_TRUE(engine.HasSound(sound));  // still playing
    (void)Render(0.1);
    engine.ReclaimFinishedSounds();
    EXPECT_FALSE(engine.HasSound(sound));
    EXPECT_EQ(engine.GetSoundCount(), 0u);
    EXPECT_EQ(engine.Play(clip, {}), sound + 1);
}

TEST_F(AudioMixTest, ThousandsOfPlaysKeepTheSoundTableBounded) {
    const std::uint32_t clip = Clip("tick.wav", Sine(0.01));
    std::size_t most = 0;
    // Reclaimed by the per-frame call...
    for (int play = 1; play <= 3000; ++play) {
        ASSERT_NE(engine.Play(clip, {}), 0u) << play;
        most = std::max(most, engine.GetSoundCount());
        if (play % 10 == 0) {
            (void)Render(0.015);
            engine.ReclaimFinishedSounds();
        }
    }
    EXPECT_LE(most, 10u);
    // ...and by Play itself when the mixer runs out of voices.
    for (int play = 1; play <= 1000; ++play) {
        ASSERT_NE(engine.Play(clip, {}), 0u) << play;
        (void)Render(0.015);
    }
    EXPECT_LE(engine.GetSoundCount(), 256u);
}

// A streamed clip is decoded as it plays, yet mixes to the very same frames
// as the clip decoded whole, looping or not; a finished stream stays.
TEST_F(AudioMixTest, StreamingMixesLikeTheWholeClip) {
    WriteFile("music.wav", FloatWav(Sine(1.0, 0.3f), 1));
    const std::uint32_t whole = engine.LoadClip({"music.wav", false});
    const std::uint32_t streamed = engine.LoadClip({"music.wav", true});
    for (bool loop : {false, true}) {
        SoundParams params;
        params.loop = loop;
        const std::uint32_t a = engine.Play(whole, params);
        ASSERT_NE(a, 0u);
        const std::vector<float> expected = Render(2.5);
        engine.ReclaimFinishedSounds();
        EXPECT_EQ(engine.HasSound(a), loop);
        (void)engine.StopSound(a);
        if (loop) {
            EXPECT_GT(Rms(expected, 2 * kRate, 4410), 0.1);
        } else {
            EXPECT_LT(Rms(expected, 2 * kRate, 4410), 1e-6);
        }

        const std::uint32_t b = engine.Play(streamed, params);
        ASSERT_NE(b, 0u);
        const std::vector<float> actual = Render(2.5);
        float worst = 0.0f;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            worst = std::max(worst, std::fabs(expected[i] - actual[i]));
        }
        EXPECT_LT(worst, 1e-5f) << "loop " << loop;
        engine.ReclaimFinishedSounds();
        EXPECT_TRUE(engine.HasSound(b));
        EXPECT_TRUE(engine.StopSound(b));
    }
}

// Per channel over whole periods of the test sine: 0 left, 1 right.
double ChannelRms(const std::vector<float>& stereo, int channel) {
    const std::size_t count = (stereo.size() / 2 - kSettle) / kSinePeriod * kSinePeriod;
    double sum = 0.0;
    for (std::size_t frame = kSettle; frame < kSettle + count; ++frame) {
        const double v = stereo[frame * 2 + static_cast<std::size_t>(channel)];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(count));
}

// The world is left-handed (x right, y up, z forward): a sound at the
// listener's right is heard on the right, whichever way the listener faces,
// and one at its left on the left.
TEST_F(AudioMixTest, SpatialSoundsPlayOnTheSideTheListenerHasThem) {
    struct Case {
        const char* facing;
        glm::vec3 forward;
        glm::vec3 right;  // the listener's right, with y up
    };
    const Case cases[] = {
        {"+z", {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}},
        {"+x", {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
        {"-z", {0.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 0.0f}},
        {"-x", {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    };
    const glm::vec3 listener(3.0f, 1.0f, -5.0f);  // away from the origin, so positions count too
    const std::uint32_t clip = Clip("mono.wav", Sine(1.0));
    for (const Case& c : cases) {
        engine.SetListener(listener, c.forward, {0.0f, 1.0f, 0.0f});
        for (const float side : {1.0f, -1.0f}) {
            SoundParams params;
            params.spatial = true;
            params.loop = true;
            params.attenuation = kAttenuationNone;
            params.position = listener + side * 2.0f * c.right;
            const std::uint32_t sound = engine.Play(clip, params);
            ASSERT_NE(sound, 0u);
            const std::vector<float> out = Render(0.15);
            EXPECT_TRUE(engine.StopSound(sound));
            const double near = ChannelRms(out, side > 0.0f ? 1 : 0);
            const double far = ChannelRms(out, side > 0.0f ? 0 : 1);
            EXPECT_GT(near, 0.05) << "facing " << c.facing << ", side " << side;
            EXPECT_GT(near, 4.0 * far) << "facing " << c.facing << ", side " << side;
        }
    }
}

// Left to its own clock, the engine mixes in real time: a short one-shot
// finishes within about its length.
TEST_F(AudioMixTest, WithoutADeviceSoundsAdvanceInRealTime) {
    engine.Shutdown();
    AudioConfig config;
    config.noDevice = true;
    ASSERT_TRUE(engine.Init(config));  // a fresh engine keeps its own clock
    const std::uint32_t clip = Clip("blip.wav", Sine(0.05));
    const std::uint32_t sound = engine.Play(clip, {});
    ASSERT_NE(sound, 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (engine.HasSound(sound) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        engine.ReclaimFinishedSounds();
    }
    EXPECT_FALSE(engine.HasSound(sound));
}

}  // namespace
}  // namespace kavo::audio::test
