// The audio libraries' messages in the engine log.
#include <gtest/gtest.h>

#include "engine/audio/private/audio_log_bridge.h"
#include "tests/common/log_capture.h"

namespace kavo::audio {
namespace {

TEST(AudioLogBridgeTest, TrimsMapsAndDropsMessages) {
    struct Case {
        LibraryLogLevel level;
        const char* text;
        bool logged;
        core::LogLevel engineLevel;
        const char* message;
    };
    const Case cases[] = {
        {LibraryLogLevel::Error, "device lost\r\n", true, core::LogLevel::Error, "[OpenAL Soft] device lost"},
        {LibraryLogLevel::Warning, "underrun\n\n", true, core::LogLevel::Warning, "[OpenAL Soft] underrun"},
        {LibraryLogLevel::Info, "48000 Hz", true, core::LogLevel::Info, "[OpenAL Soft] 48000 Hz"},
        {LibraryLogLevel::Debug, "mixing", false, core::LogLevel::Info, ""},
        {LibraryLogLevel::Error, "\r\n", false, core::LogLevel::Info, ""},
    };
    for (const Case& c : cases) {
        kavo::test::LogCapture log;
        AudioLogBridge bridge;
        // The text posted here must be lost, not queued. If Enable replayed it, the check below
        // would find two lines for a logged row instead of one.
        bridge.Post(c.level, c.text);  // not set up yet: dropped
        EXPECT_TRUE(log.Lines().empty());
        bridge.Enable();
        bridge.Post(c.level, c.text);
        // This has to be an ASSERT, because the checks below index Lines()[0], which does not
        // exist if nothing was captured. In the two rows with logged false, one at Debug level and
        // one holding nothing but line ends, the engineLevel and message columns are fillers that
        // nothing compares.
        ASSERT_EQ(log.Lines().size(), c.logged ? 1u : 0u) << c.text;
        if (c.logged) {
            EXPECT_EQ(log.Lines()[0].level, c.engineLevel);
            EXPECT_EQ(log.Lines()[0].category, "Audio");
            EXPECT_EQ(log.Lines()[0].message, c.message);
        }
    }
}

}  // namespace
}  // namespace kavo::audio
