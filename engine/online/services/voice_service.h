#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavo::online {

/// One other participant of the current voice conversation.
struct VoiceParticipant {
    std::string id;
    bool muted = false;     // stored for whoever drives voice chat; no effect here
    bool speaking = false;  // likewise
};

/// The local user's voice-chat state and the other participants. Decides one
/// thing: whether the microphone may transmit now.
class VoiceService {
public:
    virtual ~VoiceService() = default;

    virtual void SetEnabled(bool enabled) = 0;
    [[nodiscard]] virtual bool IsEnabled() const = 0;
    virtual void SetOpenMic(bool openMic) = 0;
    [[nodiscard]] virtual bool IsOpenMic() const = 0;
    virtual void SetMuted(bool muted) = 0;
    [[nodiscard]] virtual bool IsMuted() const = 0;
    virtual void SetPushToTalk(bool held) = 0;
    [[nodiscard]] virtual bool IsPushToTalk() const = 0;
    /// Enabled, not muted, and open microphone or push-to-talk held.
    [[nodiscard]] virtual bool CanTransmit() const = 0;
    /// Adds a participant with both flags false; an empty or known id is ignored.
    virtual void AddParticipant(std::string_view id) = 0;
    virtual void RemoveParticipant(std::string_view id) = 0;
    /// Every participant, sorted by id in byte order.
    [[nodiscard]] virtual std::vector<VoiceParticipant> Participants() const = 0;
    /// False (and nothing added) for an unknown id.
    [[nodiscard]] virtual bool SetParticipantMuted(std::string_view id, bool muted) = 0;
    [[nodiscard]] virtual bool IsParticipantMuted(std::string_view id) const = 0;
    [[nodiscard]] virtual bool SetParticipantSpeaking(std::string_view id, bool speaking) = 0;
    [[nodiscard]] virtual bool IsParticipantSpeaking(std::string_view id) const = 0;
};

}  // namespace kavo::online
