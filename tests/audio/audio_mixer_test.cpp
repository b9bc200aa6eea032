// The audio mixer's ramps, fade timer and timed entries.
#include <gtest/gtest.h>

#include "engine/audio/audio_mixer.h"

namespace kavo::audio {
namespace {

// The rate is a positive speed and the target gives the direction. Going up at 2/s, two steps of
// 0.25 s reach 1.0, and the next 0.5 s would add another 1.0 but must stop at the target. These
// values are exact in binary, so plain equality works.
TEST(AudioMixerTest, RampsMoveTowardTheirTargetsAtTheirRates) {
    struct Case {
        const char* what;
        AudioRamp ramp;
        float afterHalfSecond;
        float afterOneSecond;
    };
    const Case cases[] = {
        {"up at 2/s reaches exactly 1 and stays", {"up", 0.0f, 1.0f, 2.0f}, 1.0f, 1.0f},
        {"down at 1/s", {"down", 1.0f, 0.0f, 1.0f}, 0.5f, 0.0f},
        {"rate 0 never moves", {"still", 0.25f, 1.0f, 0.0f}, 0.25f, 0.25f},
        {"at its target stays", {"held", 0.5f, 0.5f, 3.0f}, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        AudioMixer mixer;
        mixer.GetRamps().push_back(c.ramp);
        mixer.Update(0.25f);
        mixer.Update(0.25f);
        EXPECT_EQ(mixer.GetRamps()[0].current, c.afterHalfSecond) << c.what;
        mixer.Update(0.5f);
        EXPECT_EQ(mixer.GetRamps()[0].current, c.afterOneSecond) << c.what;
    }
}

TEST(AudioMixerTest, FadeTimerRunsUpToItsDurationAndStops) {
    AudioMixer mixer;
    EXPECT_EQ(mixer.GetFade().elapsed, 0.0f);
    EXPECT_EQ(mixer.GetFade().duration, 1.0f);
    float previous = 0.0f;
    for (int frame = 0; frame < 30; ++frame) {
        mixer.Update(0.1f);
        const float elapsed = mixer.GetFade().elapsed;
        // The timer needs no start call, and its last step is not cut to the duration. Rounding
        // can leave ten steps of 0.1 just short of 1.0, so an eleventh may run, which is why up to
        // 1.1 is accepted below.
        if (previous < 1.0f) {
            EXPECT_FLOAT_EQ(elapsed, previous + 0.1f) << frame;
        } else {
            EXPECT_EQ(elapsed, previous) << frame;  // stopped once it reached the duration
        }
        previous = elapsed;
    }
    EXPECT_GE(previous, 1.0f - 1e-6f);
    EXPECT_LE(previous, 1.1f + 1e-6f);
}

TEST(AudioMixerTest, TimedEntriesLeaveWhenExpiredAndOthersKeepTheirOrder) {
    AudioMixer mixer;
    // The tag identifies an entry after others have been erased and the indices have shifted.
    auto entry = [](std::uint8_t tag, float duration, bool expired = false) {
        AudioTimedEntry e;
        e.tag[0] = tag;
        e.duration = duration;
        e.expired = expired;
        return e;
    };
    mixer.GetTimedEntries() = {entry(1, 0.0f), entry(2, 1.0f), entry(3, 5.0f, true), entry(4, 0.5f), entry(5, 2.0f)};
    mixer.Update(0.0f);  // duration 0 goes even with dt 0; an expired one goes at once
    ASSERT_EQ(mixer.GetTimedEntries().size(), 3u);
    // Entries 2, 4 and 5 are left. Entry 4 reaches its 0.5 s and goes, and entry 5 behind it must
    // still age exactly once, to 0.5, despite the removal.
    mixer.Update(0.5f);
    ASSERT_EQ(mixer.GetTimedEntries().size(), 2u);
    EXPECT_EQ(mixer.GetTimedEntries()[0].tag[0], 2);
    EXPECT_EQ(mixer.GetTimedEntries()[1].tag[0], 5);
    EXPECT_EQ(mixer.GetTimedEntries()[1].elapsed, 0.5f);
}

}  // namespace
}  // namespace kavo::audio
