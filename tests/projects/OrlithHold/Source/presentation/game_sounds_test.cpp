/*
 * Tests the playback parameters of each sound use, the lookup of clips by name, and the silence
 * when no audio engine runs. Find turns a name into a clip handle, with 0 for none, and Play
 * returns 0 when nothing was started. The fixture starts an engine without an output device and
 * gives its address to GameSounds before any lookup. The log is captured because it is what shows
 * how often a file was really loaded or a warning given.
 */
#include "projects/OrlithHold/Source/presentation/game_sounds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/audio/audio_config.h"
#include "engine/audio/audio_engine.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"

namespace orlith {
namespace {

using test::CountContaining;
using test::CountOf;
using test::SourceRoot;

class GameSoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kavo::audio::AudioConfig config;
        // Without a device the tests also run on a machine that has no sound hardware.
        config.noDevice = true;
        ASSERT_TRUE(audio.Init(config));
        sounds.SetAudio(&audio);
    }
    void TearDown() override { audio.Shutdown(); }

    // Declared before the GameSounds that is given its address, so it is destroyed after it.
    kavo::audio::AudioEngine audio;
    GameSounds sounds;
};

TEST(SoundParamsTable, EachUsePlaysOnItsBusWithItsDistancesAndLoop) {
    const glm::vec3 at(1.0f, 2.0f, 3.0f);
    // The same volume 0.3, pitch 1.2 and position go in for each use, so a row shows what that use
    // passes on. Ui keeps the volume but plays at pitch 1, Music and Wind come out at 0.45 and
    // 0.25, and only OneShotAt keeps the position.
    const struct {
        SoundUse use;
        std::uint8_t bus;
        float volume, pitch, minDistance, maxDistance;
        bool loop, spatial;
        glm::vec3 position;
    } cases[] = {
        {SoundUse::Ui, 1, 0.3f, 1.0f, 1.0f, 100.0f, false, false, glm::vec3(0.0f)},
        {SoundUse::OneShot, 1, 0.3f, 1.2f, 1.0f, 100.0f, false, false, glm::vec3(0.0f)},
        {SoundUse::OneShotAt, 1, 0.3f, 1.2f, 6.0f, 80.0f, false, true, at},
        {SoundUse::Music, 2, 0.45f, 1.0f, 1.0f, 100.0f, true, false, glm::vec3(0.0f)},
        {SoundUse::Wind, 1, 0.25f, 1.0f, 1.0f, 100.0f, true, false, glm::vec3(0.0f)},
    };
    for (const auto& c : cases) {
        const kavo::audio::SoundParams p = MakeSoundParams(c.use, 0.3f, 1.2f, at);
        SCOPED_TRACE(static_cast<int>(c.use));
        EXPECT_EQ(p.bus, c.bus);
        EXPECT_EQ(p.attenuation, kavo::audio::kAttenuationInverse);
        EXPECT_FLOAT_EQ(p.volume, c.volume);
        EXPECT_FLOAT_EQ(p.pitch, c.pitch);
        EXPECT_FLOAT_EQ(p.minDistance, c.minDistance);
        EXPECT_FLOAT_EQ(p.maxDistance, c.maxDistance);
        EXPECT_EQ(p.loop, c.loop);
        EXPECT_EQ(p.spatial, c.spatial);
        EXPECT_EQ(p.position, c.position);
    }
}

TEST_F(GameSoundsTest, ANameIsLookedUpOnceInTheSourceFolderThenThePackagedOne) {
    kavo::test::TempDir dir;
    // "c" is a .flac in the source folder and a .wav in the packaged one. Expecting the .flac
    // shows that the folder decides before the extension does.
    for (const char* file : {"projects/OrlithHold/Audio/a.wav", "Audio/b.flac", "projects/OrlithHold/Audio/c.flac",
                             "Audio/c.wav"}) {
        std::filesystem::create_directories((dir.Path() / file).parent_path());
        std::ofstream(dir.Path() / file) << "RIFF";
    }
    kavo::test::ScopedVfsRoot root(dir.Str());
    kavo::test::LogCapture log;

    const struct {
        const char* name;
        const char* path;  // nullptr: found nowhere
    } cases[] = {{"a", "projects/OrlithHold/Audio/a.wav"},
                 {"b", "Audio/b.flac"},
                 {"c", "projects/OrlithHold/Audio/c.flac"},
                 {"nope", nullptr}};
    for (const auto& c : cases) {
        // The two repeats must return the same handle, and the log count below shows that they did
        // not load the clip again.
        const std::uint32_t first = sounds.Find(c.name);
        EXPECT_EQ(sounds.Find(c.name), first) << c.name;
        EXPECT_EQ(sounds.Find(c.name), first) << c.name;
        EXPECT_EQ(first != 0, c.path != nullptr) << c.name;
        if (c.path != nullptr) {
            EXPECT_EQ(CountContaining(log, std::string("Loaded audio clip '") + c.path + "' (handle="), 1u) << c.name;
        }
    }
    // Three loads for the three names that exist, so the packaged c.wav was not loaded beside the
    // source folder's copy.
    EXPECT_EQ(CountContaining(log, "Loaded audio clip"), 3u);
    // A missing sound warns once, however often it is asked for.
    EXPECT_EQ(CountContaining(log, "Orlith Hold: sound 'nope' not found"), 1u);
    // Play uses the same remembered lookup as Find: it returns 0 for the missing name and adds no
    // second warning.
    EXPECT_EQ(sounds.Play("nope", MakeSoundParams(SoundUse::OneShot)), 0u);
    EXPECT_EQ(CountContaining(log, "not found"), 1u);
}

TEST_F(GameSoundsTest, EveryGameSoundIsShippedAndPlays) {
    kavo::test::ScopedVfsRoot root(SourceRoot());
    kavo::test::LogCapture log;
    for (const char* name : {"sfx_capture_ally", "sfx_capture_enemy", "sfx_neutral", "sfx_ringout", "sfx_victory",
                             "sfx_defeat", "sfx_start", "sfx_jump", "sfx_dash", "sfx_pulse", "sfx_hit", "sfx_respawn",
                             "ui_move", "ui_select", "music_theme", "amb_wind"}) {
        const std::string path = SourceRoot() + "/projects/OrlithHold/Audio/" + name + ".wav";
        std::ifstream file(path, std::ios::binary);
        // In the usual WAV layout the channel count is a little-endian 16-bit value at byte 22, so
        // the first 24 bytes are enough and a mono file has 1 there.
        char header[24] = {};
        ASSERT_TRUE(file.read(header, sizeof(header))) << path;
        // Mono, so the effects can be placed in the arena.
        EXPECT_EQ(header[22], 1) << name;
        // Music and interface sounds are started as placed one-shots too. The loop covers finding
        // a clip and starting it, not the looping of music or wind.
        EXPECT_NE(sounds.Play(name, MakeSoundParams(SoundUse::OneShotAt, 0.5f, 1.0f, glm::vec3(3.0f))), 0u) << name;
    }
    EXPECT_FALSE(log.Contains("not found"));
}

TEST(GameSoundsSilent, WithoutAnInitialisedAudioEngineNothingPlaysOrWarns) {
    kavo::test::LogCapture log;
    GameSounds sounds;
    // No engine has been set at this point. A missing engine must not be reported as a missing
    // sound, so Play returns 0 without the "not found" warning.
    EXPECT_FALSE(sounds.CanPlay());
    EXPECT_EQ(sounds.Play("sfx_pulse", MakeSoundParams(SoundUse::OneShot)), 0u);
    // This engine exists but Init was never called on it, which has to behave like having no
    // engine.
    kavo::audio::AudioEngine stopped;
    sounds.SetAudio(&stopped);
    EXPECT_EQ(sounds.Play("sfx_pulse", MakeSoundParams(SoundUse::OneShot)), 0u);
    EXPECT_FALSE(log.Contains("not found"));
}

}  // namespace
}  // namespace orlith
