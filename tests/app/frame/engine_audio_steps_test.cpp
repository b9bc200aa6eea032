// The engine's audio and camera steps seen from outside: start-up lines, the
// sound card fallback of a game, and the audio teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/text_order.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

TEST(EngineAudioStepsTest, HeadlessEngineMixesWithoutADeviceAndAServerHasNoAudio) {
    EngineInstall headless;
    ProcessResult r = headless.Run({"--headless", "--frames=3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectInOrder(headless.ReadLog(),
                  {"[info] [Audio] AudioEngine initialized (sampleRate=44100, channels=2, noDevice=true)",
                   "[info] [Audio] Audio graph attached to engine",
                   "[info] [App] Runtime managers initialized (weather, camera, music, audio)\n",
                   "[App] Engine initialization complete", "[App] Engine shutting down...",
                   "[info] [Audio] AudioEngine shut down", "[ECS] ECS world destroyed"});

    EngineInstall server;
    r = server.Run({"--server", "--headless", "--port=" + std::to_string(FreeUdpPort()), "--frames=3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = server.ReadLog();
    EXPECT_NE(log.find("[info] [App] Runtime managers initialized (weather, camera)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("AudioEngine"), std::string::npos);
    EXPECT_EQ(log.find("Audio graph"), std::string::npos);
}

// OpenAL Soft's playback back-ends are chosen through ALSOFT_DRIVERS: "none"
// names none (a machine without a sound card), "null" its silent output.
TEST(EngineAudioStepsTest, GameAsksForTheSoundCardAndFallsBackWithoutOne) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    // A game starts the renderer on the software Vulkan device: slow on a
    // loaded machine, so the runs get more time than the default minute.
    constexpr int kTimeoutMs = 180000;
    EngineInstall install;
    ProcessResult r =
        install.Run({"--game", "--frames=3"}, {.timeoutMs = kTimeoutMs, .extraEnv = {"ALSOFT_DRIVERS=none"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectInOrder(install.ReadLog(),
                  {"[warning] [Audio] Engine init failed (-204); retrying at 44100 Hz / 2 ch",
                   "[error] [Audio] Failed to initialize OpenAL Soft engine (error: -204)",
                   "[warning] [Audio] No audio device available; running silent (null backend)",
                   "[info] [Audio] AudioEngine initialized (sampleRate=44100, channels=2, noDevice=true)",
                   "[info] [App] Runtime managers initialized (weather, camera, music, audio, decals, cloth, rope)\n",
                   "[App] --frames limit reached (3)", "[info] [Audio] AudioEngine shut down"});

    EngineInstall withDevice;
    r = withDevice.Run({"--game", "--frames=3"}, {.timeoutMs = kTimeoutMs, .extraEnv = {"ALSOFT_DRIVERS=null"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = withDevice.ReadLog();
    ExpectInOrder(log, {"[info] [Audio] [OpenAL Soft] Playing on '", "' at 44100 Hz\n",
                        "[info] [Audio] AudioEngine initialized (sampleRate=44100, channels=2, noDevice=false)",
                        "[info] [Audio] AudioEngine shut down"});
    EXPECT_EQ(log.find("retrying"), std::string::npos);
}

}  // namespace
}  // namespace kavo::test
