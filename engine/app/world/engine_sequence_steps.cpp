// The engine's cinematic sequence player: made at start-up with the logging
// callbacks, advanced once per fixed step after the ECS systems, destroyed
// with the active cinematic at shutdown.
#include "engine/app/engine.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/gameplay/sequence_player.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::StartSequencePlayer() {
    m_sequencePlayer = std::make_unique<gameplay::SequencePlayer>();
    gameplay::SequencePlayer& player = *m_sequencePlayer;
    player.onEvent = [](const std::string& name, float time) {
        Log(LogLevel::Info, "App", "Sequence event '{}' @ {:.2f}s", name, time);
    };
    player.onAudioCue = [](const std::string& sound, float volume) {
        Log(LogLevel::Info, "App", "Sequence audio cue '{}' (vol {:.2f})", sound, volume);
    };
    player.onCameraCut = [](EntityID camera) {
        Log(LogLevel::Info, "App", "Sequence camera cut -> entity {}", camera.index);
    };
    // Properties have no receiver in the engine yet; sub-sequences have no
    // resolver, so their tracks do nothing here.
    player.onPropertyValue = [](EntityID, const std::string&, float) {};
    Log(LogLevel::Info, "App", "Cinematics live (SequencePlayer)");
}

void Engine::UpdateSequencePlayer() {
    if (m_sequencePlayer && m_activeSequence && m_world) {
        m_sequencePlayer->Update(static_cast<float>(m_fixedDt), *m_world);
    }
}

void Engine::StopSequencePlayer() {
    m_sequencePlayer.reset();
    m_activeSequence.reset();
}

}  // namespace kavo::app
