/*
 * Plays the game's sounds through m_sounds, choosing a SoundUse for each kind and muting match
 * feedback when it should not be heard. PlaySound and PlaySoundAt stay silent on the title screen,
 * while interface sounds and ambience do not depend on the front-end state.
 */
#include <string>

#include "engine/audio/audio_engine.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"

namespace orlith {

std::uint32_t OrlithHold::FindSound(const std::string& name) { return m_sounds.Find(name); }

void OrlithHold::StartAmbience() {
    if (!m_sounds.CanPlay()) {
        return;
    }
    (void)m_sounds.Play("music_theme", MakeSoundParams(SoundUse::Music));
    (void)m_sounds.Play("amb_wind", MakeSoundParams(SoundUse::Wind));
}

// Not tied to m_state, so menu feedback is heard on the title screen too.
void OrlithHold::PlayUiSound(const std::string& name, float volume) {
    if (m_hasRenderer) {
        (void)m_sounds.Play(name, MakeSoundParams(SoundUse::Ui, volume));
    }
}

void OrlithHold::PlaySound(const std::string& name, float volume, float pitch) {
    // The match of bots behind the title plays silently.
    if (m_hasRenderer && m_state != FrontEndState::Title) {
        (void)m_sounds.Play(name, MakeSoundParams(SoundUse::OneShot, volume, pitch));
    }
}

void OrlithHold::PlaySoundAt(const std::string& name, const glm::vec3& position, float volume, float pitch) {
    if (m_hasRenderer && m_state != FrontEndState::Title) {
        (void)m_sounds.Play(name, MakeSoundParams(SoundUse::OneShotAt, volume, pitch, position));
    }
}

void OrlithHold::PlayLocalActionSounds(const InputCommand& input) {
    const Unit* local = LocalUnit();
    // A dead or stunned unit makes no action sounds, whatever keys are pressed.
    if (local == nullptr || m_state != FrontEndState::InMatch || !local->alive || local->stunTimer > 0.0f) {
        return;
    }
    if (input.jump) {
        PlaySound("sfx_jump", 0.5f, 1.0f);
    }
    // A dash asked for during the cooldown stays silent; at 0.4 s left, for example, nothing
    // plays.
    if (input.dash && local->dashCooldown <= 0.0f) {
        PlaySound("sfx_dash", 0.6f, 1.0f);
    }
}

}  // namespace orlith
