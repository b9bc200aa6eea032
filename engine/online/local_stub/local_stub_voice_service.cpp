/*
 * Works out whether the local player may send voice and keeps a flag record for each participant
 * in a hash map. Setters and queries by id go through Find, so an unknown id is refused or reads
 * as false and does not create an entry; only AddParticipant inserts.
 */
#include "engine/online/local_stub/local_stub_voice_service.h"

#include <algorithm>

namespace kavo::online {

// Muting wins over both ways to talk: enabled, muted and push-to-talk held gives false, while
// enabled, unmuted and open mic gives true with no key held.
bool LocalStubVoiceService::CanTransmit() const {
    if (!m_enabled || m_muted) {
        return false;
    }
    return m_openMic || m_pushToTalk;
}

void LocalStubVoiceService::AddParticipant(std::string_view id) {
    if (id.empty()) {
        return;
    }
    // try_emplace leaves a known participant's flags as they are.
    std::string key(id);
    // The id is stored as the key and again inside the value, so the list copied out by
    // Participants still carries it.
    m_participants.try_emplace(key, VoiceParticipant{key, false, false});
}

void LocalStubVoiceService::RemoveParticipant(std::string_view id) {
    m_participants.erase(std::string(id));
}

std::vector<VoiceParticipant> LocalStubVoiceService::Participants() const {
    std::vector<VoiceParticipant> out;
    out.reserve(m_participants.size());
    for (const auto& [id, participant] : m_participants) {
        out.push_back(participant);
    }
    // The map's iteration order is unspecified and may change on a rehash; sorting by the unique
    // id gives callers a repeatable list.
    std::sort(out.begin(), out.end(), [](const VoiceParticipant& a, const VoiceParticipant& b) { return a.id < b.id; });
    return out;
}

VoiceParticipant* LocalStubVoiceService::Find(std::string_view id) {
    const auto found = m_participants.find(std::string(id));
    return found == m_participants.end() ? nullptr : &found->second;
}

const VoiceParticipant* LocalStubVoiceService::Find(std::string_view id) const {
    const auto found = m_participants.find(std::string(id));
    return found == m_participants.end() ? nullptr : &found->second;
}

bool LocalStubVoiceService::SetParticipantMuted(std::string_view id, bool muted) {
    VoiceParticipant* participant = Find(id);
    if (participant == nullptr) {
        return false;
    }
    participant->muted = muted;
    return true;
}

// False covers both an unmuted participant and an id that was never added.
bool LocalStubVoiceService::IsParticipantMuted(std::string_view id) const {
    const VoiceParticipant* participant = Find(id);
    return participant != nullptr && participant->muted;
}

bool LocalStubVoiceService::SetParticipantSpeaking(std::string_view id, bool speaking) {
    VoiceParticipant* participant = Find(id);
    if (participant == nullptr) {
        return false;
    }
    participant->speaking = speaking;
    return true;
}

bool LocalStubVoiceService::IsParticipantSpeaking(std::string_view id) const {
    const VoiceParticipant* participant = Find(id);
    return participant != nullptr && participant->speaking;
}

}  // namespace kavo::online
