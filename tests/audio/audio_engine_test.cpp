// The audio engine's tables, handles, buses, meters, graph preview and its
// life cycle, on an output without a device.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/audio/audio_graph.h"
#include "tests/audio/audio_test_support.h"

namespace kavo::audio::test {
namespace {

using AudioEngineTest = AudioEngineFixture;

// An engine that was never initialized answers with neutral values: handle 0, volume 0 or false.
// Only LoadClip and Play are expected to log why. The setters drop their value instead of keeping
// it for a later Init, so 0.5 reads back as 0. Shutdown is harmless here and does not log, as
// there was nothing to shut down.
TEST(AudioEngineLifecycleTest, EveryOperationBeforeInitIsRefused) {
    kavo::test::LogCapture log;
    AudioEngine engine;
    EXPECT_FALSE(engine.IsInitialized());
    EXPECT_EQ(engine.LoadClip({"a.wav", false}), 0u);
    EXPECT_EQ(engine.Play(1, {}), 0u);
    EXPECT_TRUE(log.Has("Cannot load clip: engine not initialized"));
    EXPECT_TRUE(log.Has("Cannot play: engine not initialized"));
    engine.SetBusVolume(1, 0.5f);
    engine.SetMasterVolume(0.5f);
    EXPECT_EQ(engine.GetBusVolume(1), 0.0f);
    EXPECT_EQ(engine.GetMasterVolume(), 0.0f);
    EXPECT_FALSE(engine.StopSound(1));
    std::vector<float> out(64);
    EXPECT_FALSE(engine.RenderNoDeviceOutput(out));
    engine.Shutdown();
    EXPECT_FALSE(log.Contains("AudioEngine shut down"));
}

// A rate of 0 and a count of three channels are both refused, with the same code. The absence of
// "retrying" in the log shows that Init does not fall back to another format.
TEST(AudioEngineLifecycleTest, WithoutADeviceInitMakesOneAttemptAtTheConfiguredFormat) {
    struct Case {
        std::uint32_t rate;
        std::uint32_t channels;
        bool ok;
    };
    const Case cases[] = {{44100, 2, true}, {48000, 1, true}, {44100, 3, false}, {0, 2, false}};
    for (const Case& c : cases) {
        kavo::test::LogCapture log;
        AudioEngine engine;
        AudioConfig config;
        config.sampleRate = c.rate;
        config.channels = c.channels;
        config.noDevice = true;
        EXPECT_EQ(engine.Init(config), c.ok) << c.rate << " Hz / " << c.channels;
        EXPECT_EQ(engine.IsInitialized(), c.ok);
        EXPECT_FALSE(log.Contains("retrying"));
        if (c.ok) {
            EXPECT_TRUE(log.Has(fmt::format("AudioEngine initialized (sampleRate={}, channels={}, noDevice=true)",
                                            c.rate, c.channels)));
            // The rate reads as configured only between Init and Shutdown; the check at the end of
            // the loop expects 0 on both paths, after a Shutdown as after a failed Init.
            EXPECT_EQ(engine.GetSampleRate(), c.rate);
            engine.Shutdown();
            EXPECT_TRUE(log.Has("AudioEngine shut down"));
        } else {
            EXPECT_TRUE(log.Has("Failed to initialize OpenAL Soft engine (error: -200)"));
        }
        // A failed Init leaves nothing behind.
        EXPECT_EQ(engine.GetSampleRate(), 0u);
    }
}

// The second Init returns true although its settings are ignored, so true means the engine is
// running, not that the config was applied. The clip table survives as well: the next handle is
// clip + 1, not 1 again.
TEST_F(AudioEngineTest, ASecondInitChangesNothing) {
    engine.SetMasterVolume(0.25f);
    const std::uint32_t clip = Clip("a.wav", Sine(0.1));
    AudioConfig other;
    other.noDevice = true;
    other.sampleRate = 22050;
    other.masterVolume = 1.0f;
    EXPECT_TRUE(engine.Init(other));
    EXPECT_TRUE(log.Has("AudioEngine already initialized"));
    EXPECT_EQ(engine.GetMasterVolume(), 0.25f);
    EXPECT_EQ(engine.GetSampleRate(), kRate);
    EXPECT_EQ(engine.LoadClip({"b.wav", false}), clip + 1);
}

TEST_F(AudioEngineTest, HandlesStartAtOneAndAreNeverReused) {
    const std::uint32_t clip = Clip("a.wav", Sine(0.01));
    EXPECT_EQ(clip, 1u);
    EXPECT_TRUE(log.Has("Loaded audio clip 'a.wav' (handle=1, streaming=false)"));
    EXPECT_EQ(engine.Play(clip, {}), 1u);
    EXPECT_TRUE(engine.StopSound(1));
    EXPECT_FALSE(engine.HasSound(1));
    EXPECT_EQ(engine.Play(clip, {}), 2u);
    EXPECT_EQ(engine.Play(99, {}), 0u);
    EXPECT_TRUE(log.Has("Cannot play: invalid clip handle 99"));
    EXPECT_EQ(engine.LoadClip({"music.flac", true}), 2u);
    EXPECT_TRUE(log.Has("Loaded audio clip 'music.flac' (handle=2, streaming=true)"));
}

// A play sets its own bus's meter to the volume held within 0 to 1, and meter 0 to the volume
// scaled by the bus volume: 0.8 on bus 1 at 0.5 gives 0.8 on meter 1 and 0.4 on meter 0. A bus out
// of range counts as bus 0.
TEST_F(AudioEngineTest, PlayRaisesTheLevelMetersOfItsBus) {
    struct Case {
        const char* what;
        std::uint8_t bus;
        float volume;
        float busVolume;  // of the sound's bus, set before playing
        std::array<float, kBusCount> levels;
    };
    const Case cases[] = {
        {"bus 7 plays on bus 0 and raises only level 0", 7, 0.6f, 1.0f, {0.6f, 0.0f, 0.0f, 0.0f}},
        {"volume 1.5 on bus 2 reads 1", 2, 1.5f, 1.0f, {1.0f, 0.0f, 1.0f, 0.0f}},
        {"bus volume scales level 0", 1, 0.8f, 0.5f, {0.4f, 0.8f, 0.0f, 0.0f}},
        {"negative volume reads 0", 3, -1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    WriteFile("a.wav", FloatWav(Sine(0.05), 1));
    for (const Case& c : cases) {
        AudioConfig config;
        config.noDevice = true;
        // Nothing in this loop lets the meters decay, so each case needs a new engine life;
        // otherwise the 1.0 that the second case leaves on bus 2 would show up in the third. The
        // clip is registered again for the same reason, while its file stays on disk.
        engine.Shutdown();
        ASSERT_TRUE(engine.Init(config));
        const std::uint32_t fresh = engine.LoadClip({"a.wav", false});
        // Bus 7 will play on bus 0, so that is where its volume has to be set.
        engine.SetBusVolume(c.bus < kBusCount ? c.bus : 0, c.busVolume);
        SoundParams params;
        params.bus = c.bus;
        params.volume = c.volume;
        ASSERT_NE(engine.Play(fresh, params), 0u) << c.what;
        const auto levels = engine.GetBusLevels();
        for (std::size_t bus = 0; bus < kBusCount; ++bus) {
            EXPECT_FLOAT_EQ(levels[bus], c.levels[bus]) << c.what << " bus " << bus;
        }
    }
}

TEST_F(AudioEngineTest, LevelMetersDecayAndSnapToZero) {
    const std::uint32_t clip = Clip("a.wav", Sine(0.05));
    SoundParams params;
    params.bus = 0;
    params.volume = 1.0f;
    ASSERT_NE(engine.Play(clip, params), 0u);
    engine.UpdateLevelMeters(0.0f);  // no time, no decay
    EXPECT_EQ(engine.GetBusLevels()[0], 1.0f);
    for (int frame = 0; frame < 5; ++frame) {
        // Five steps of 0.1 s must give the same as one of 0.5 s: the decay is exponential at 6
        // per second, so 1.0 falls to e^-3, about 0.05.
        engine.UpdateLevelMeters(0.1f);
    }
    EXPECT_NEAR(engine.GetBusLevels()[0], std::exp(-3.0f), 1e-6f);
    engine.UpdateLevelMeters(1.0f);  // e^-3 * e^-6 is about 0.00012: still shown
    EXPECT_GT(engine.GetBusLevels()[0], 0.0f);
    // Another 0.05 s multiplies the level by e^-0.3, about 0.74, which takes 0.000123 to 0.000091.
    // Below the threshold the meter becomes exactly 0 instead of shrinking forever.
    engine.UpdateLevelMeters(0.05f);  // below 0.0001 now
    EXPECT_EQ(engine.GetBusLevels()[0], 0.0f);
}

TEST_F(AudioEngineTest, BusAndMasterVolumesAreStoredAndRangeChecked) {
    engine.SetBusVolume(2, 0.3f);
    engine.SetBusVolume(4, 0.7f);  // no such bus
    EXPECT_EQ(engine.GetBusVolume(2), 0.3f);
    EXPECT_EQ(engine.GetBusVolume(4), 0.0f);
    EXPECT_EQ(engine.GetBusVolume(0), 1.0f);
    // The master volume is stored as given, even when negative, so the getter returns the raw
    // value and not the gain that is heard.
    engine.SetMasterVolume(-1.0f);
    EXPECT_EQ(engine.GetMasterVolume(), -1.0f);
}

// A missing file fails at Play with the file system's does-not-exist code,
// every time, until the file appears; a decoded clip is then shared, so it
// keeps playing when the file goes away again.
TEST_F(AudioEngineTest, MissingClipFailsAtEveryPlayUntilItExistsThenDecodesOnce) {
    // Registering a missing file succeeds; the failure only comes when Play has to read it.
    const std::uint32_t clip = engine.LoadClip({"later.wav", false});
    EXPECT_EQ(engine.Play(clip, {}), 0u);
    EXPECT_EQ(engine.Play(clip, {}), 0u);
    int failures = 0;
    for (const auto& line : log.Lines()) {
        // Each match adds one. Two matches for two plays show that the second play tried the file
        // again and did not reuse the first failure.
        failures += line.message == "Failed to init sound from 'later.wav' (error: -7)";
    }
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(engine.GetSoundCount(), 0u);

    WriteFile("later.wav", FloatWav(Sine(0.05), 1));
    const std::uint32_t first = engine.Play(clip, {});
    EXPECT_NE(first, 0u);
    // With the file gone, the second play can only succeed from the samples decoded by the first.
    RemoveFile("later.wav");
    const std::uint32_t second = engine.Play(clip, {});
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(engine.GetSoundCount(), 2u);
}

// Bytes that are not a sound file give -10, streamed or not. The three-channel WAV has a proper
// header and data, yet fails with a different code, -200. No failed play may leave an entry in the
// sound table.
TEST_F(AudioEngineTest, FilesTheDecoderCannotReadFailWithTheirCode) {
    struct Case {
        const char* name;
        std::string bytes;
        bool streaming;
        int error;
    };
    const Case cases[] = {
        {"text.wav", "this is no sound file", false, -10},
        {"empty.wav", "", true, -10},
        {"three.wav", FloatWav(std::vector<float>(300, 0.1f), 3), false, -200},
    };
    for (const Case& c : cases) {
        WriteFile(c.name, c.bytes);
        const std::uint32_t clip = engine.LoadClip({c.name, c.streaming});
        EXPECT_EQ(engine.Play(clip, {}), 0u) << c.name;
        EXPECT_TRUE(log.Has(fmt::format("Failed to init sound from '{}' (error: {})", c.name, c.error))) << c.name;
    }
    EXPECT_EQ(engine.GetSoundCount(), 0u);
}

// A node that writes a ramp and remembers the rate it was asked for.
class RampNode : public AudioGraphNode {
public:
    explicit RampNode(float* rate) : m_rate(rate) {}
    void Render(float* output, std::uint32_t frameCount, float sampleRate) override {
        for (std::uint32_t i = 0; i < frameCount; ++i) {
            // Each sample holds its own index, so a check of sample 511 also shows that the node
            // was asked for at least 512 frames.
            output[i] = static_cast<float>(i);
        }
        *m_rate = sampleRate;
    }

private:
    // Not owned. It is written on every Render, so the float must be alive whenever the node
    // renders.
    float* m_rate;
};

TEST_F(AudioEngineTest, GraphPreviewRendersTheSelectedNode) {
    engine.RenderGraphPreview();  // no graph: nothing
    EXPECT_TRUE(engine.GetPreview().empty());

    AudioGraph graph;
    float rate = 0.0f;
    (void)graph.AddNode(std::make_unique<RampNode>(&rate));
    engine.SetGraph(&graph);
    EXPECT_TRUE(log.Has("Audio graph attached to engine"));
    engine.RenderGraphPreview();  // nothing selected: zeros
    ASSERT_EQ(engine.GetPreview().size(), AudioEngine::kPreviewFrames);
    EXPECT_EQ(engine.GetPreview()[511], 0.0f);

    graph.SetSelectedNode(0);
    engine.RenderGraphPreview();
    EXPECT_EQ(engine.GetPreview()[511], 511.0f);
    EXPECT_EQ(rate, 44100.0f);

    // The ramp from the previous render is still in the buffer, so reading 0 shows that an invalid
    // selection clears the preview rather than leaving the old samples.
    graph.SetSelectedNode(1);  // no such node: zeros again
    engine.RenderGraphPreview();
    EXPECT_EQ(engine.GetPreview()[511], 0.0f);
    // The graph is local to this test and the engine belongs to the fixture, which outlives it, so
    // the pointer is taken back before the graph is destroyed.
    engine.SetGraph(nullptr);
    EXPECT_TRUE(log.Has("Audio graph detached to engine"));
}

}  // namespace
}  // namespace kavo::audio::test
