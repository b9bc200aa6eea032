// The in-memory voice state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/online/local_stub/local_stub_voice_service.h"

namespace kavo::online {
namespace {

// The rows give enabled, open mic, muted and push-to-talk, then the expected answer. Being
// disabled or muted wins over both ways of opening the microphone: enabled, muted and push-to-talk
// together still give false.
TEST(LocalStubVoiceServiceTest, CanTransmitNeedsEnabledUnmutedAndOpenMicOrPushToTalk) {
    const struct {
        bool enabled, openMic, muted, pushToTalk, transmit;
    } cases[] = {
        {false, false, false, false, false}, {false, true, false, true, false}, {true, false, false, false, false},
        {true, true, false, false, true},    {true, false, false, true, true},  {true, true, true, true, false},
        {true, false, true, true, false},
    };
    for (const auto& c : cases) {
        LocalStubVoiceService voice;
        voice.SetEnabled(c.enabled);
        voice.SetOpenMic(c.openMic);
        voice.SetMuted(c.muted);
        voice.SetPushToTalk(c.pushToTalk);
        EXPECT_EQ(voice.CanTransmit(), c.transmit) << c.enabled << c.openMic << c.muted << c.pushToTalk;
        // Each flag reads back as it was set even when transmission is blocked, so no setter may
        // change another flag.
        EXPECT_EQ(voice.IsEnabled(), c.enabled);
        EXPECT_EQ(voice.IsOpenMic(), c.openMic);
        EXPECT_EQ(voice.IsMuted(), c.muted);
        EXPECT_EQ(voice.IsPushToTalk(), c.pushToTalk);
    }
}

// Keeps the service's order, which the test below compares.
std::vector<std::string> Ids(const LocalStubVoiceService& voice) {
    std::vector<std::string> ids;
    for (const VoiceParticipant& p : voice.Participants()) {
        ids.push_back(p.id);
    }
    return ids;
}

TEST(LocalStubVoiceServiceTest, ParticipantsAreSortedUniqueAndKeepFlagsUntilRemoved) {
    LocalStubVoiceService voice;
    EXPECT_TRUE(voice.Participants().empty());
    // Added out of order on purpose. The empty id is ignored, leaving four, and "B" comes first
    // because capitals sort before small letters by byte value.
    for (const char* id : {"b", "a", "c", "", "B"}) {
        voice.AddParticipant(id);
    }
    EXPECT_EQ(Ids(voice), (std::vector<std::string>{"B", "a", "b", "c"}));

    EXPECT_TRUE(voice.SetParticipantMuted("a", true));
    EXPECT_TRUE(voice.SetParticipantSpeaking("a", true));
    // Adding somebody already present must not reset the flags set just before.
    voice.AddParticipant("a");
    EXPECT_TRUE(voice.IsParticipantMuted("a"));
    EXPECT_TRUE(voice.IsParticipantSpeaking("a"));
    EXPECT_FALSE(voice.IsParticipantMuted("b"));

    // Setting a flag for an unknown id answers false and must not add that id, so the count stays
    // at four.
    EXPECT_FALSE(voice.SetParticipantMuted("ghost", true));
    EXPECT_FALSE(voice.SetParticipantSpeaking("ghost", true));
    EXPECT_FALSE(voice.IsParticipantMuted("ghost"));
    EXPECT_EQ(Ids(voice).size(), 4u);

    voice.RemoveParticipant("a");
    voice.RemoveParticipant("ghost");
    // Removal discards the flags, so the same id comes back unmuted and silent. Removing "ghost"
    // before it has no effect.
    voice.AddParticipant("a");
    const std::vector<VoiceParticipant> all = voice.Participants();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].id, "a");
    EXPECT_FALSE(all[1].muted);
    EXPECT_FALSE(all[1].speaking);
}

}  // namespace
}  // namespace kavo::online
