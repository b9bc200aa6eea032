/*
 * Stores four independent voice switches and a table of participants by id. The setters record a
 * value and do nothing else; CanTransmit combines the switches when asked, so they may be set in
 * any order.
 */
#pragma once

#include <string>
#include <unordered_map>

#include "engine/online/services/voice_service.h"

namespace kavo::online {

/// The in-memory voice state both providers hold: no files, no network, no
/// audio. Every start begins disabled with no participants. Main thread only.
class LocalStubVoiceService final : public VoiceService {
public:
    // Turning voice off leaves the other switches and the participants in place, so turning it on
    // again resumes with the same state.
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    [[nodiscard]] bool IsEnabled() const override { return m_enabled; }
    void SetOpenMic(bool openMic) override { m_openMic = openMic; }
    [[nodiscard]] bool IsOpenMic() const override { return m_openMic; }
    void SetMuted(bool muted) override { m_muted = muted; }
    [[nodiscard]] bool IsMuted() const override { return m_muted; }
    // Holds until the next call: whoever sets true on a key press must set false on release.
    void SetPushToTalk(bool held) override { m_pushToTalk = held; }
    [[nodiscard]] bool IsPushToTalk() const override { return m_pushToTalk; }
    [[nodiscard]] bool CanTransmit() const override;
    void AddParticipant(std::string_view id) override;
    void RemoveParticipant(std::string_view id) override;
    [[nodiscard]] std::vector<VoiceParticipant> Participants() const override;
    [[nodiscard]] bool SetParticipantMuted(std::string_view id, bool muted) override;
    [[nodiscard]] bool IsParticipantMuted(std::string_view id) const override;
    [[nodiscard]] bool SetParticipantSpeaking(std::string_view id, bool speaking) override;
    [[nodiscard]] bool IsParticipantSpeaking(std::string_view id) const override;

private:
    // Null for an unknown id. The pointer aims into m_participants and stays good through inserts,
    // but not past the removal of that entry.
    VoiceParticipant* Find(std::string_view id);
    const VoiceParticipant* Find(std::string_view id) const;

    bool m_enabled = false;
    bool m_openMic = false;
    bool m_muted = false;
    bool m_pushToTalk = false;
    std::unordered_map<std::string, VoiceParticipant> m_participants;  // keyed by id
};

}  // namespace kavo::online
