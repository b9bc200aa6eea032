// The engine's audio steps: the mixer and the audio engine at start-up, their
// per-frame work, and the audio teardown. A dedicated server has no audio.
#include "engine/app/engine.h"
#include "engine/audio/audio_engine.h"
#include "engine/audio/audio_graph.h"
#include "engine/audio/audio_mixer.h"
#include "engine/core/log.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::StartAudioMixer() {
    if (m_server) {
        return;
    }
    m_audioMixer = std::make_unique<audio::AudioMixer>();
}

void Engine::StartAudio() {
    if (m_server) {
        return;
    }
    m_audio = std::make_unique<audio::AudioEngine>();
    m_audioGraph = std::make_unique<audio::AudioGraph>();
    // Only a game asks for the sound card; every other engine mixes without one.
    audio::AudioConfig config;
    config.noDevice = !m_game || m_headless;
    if (!m_audio->Init(config) && !config.noDevice) {
        Log(LogLevel::Warning, "Audio", "No audio device available; running silent (null backend)");
        config.noDevice = true;
        (void)m_audio->Init(config);
    }
    if (m_audio->IsInitialized()) {
        m_audio->SetGraph(m_audioGraph.get());
    }
}

void Engine::LogRuntimeManagers() {
    Log(LogLevel::Info, "App", "Runtime managers initialized (weather, camera{}{})", m_server ? "" : ", music, audio",
        m_headless ? "" : ", decals, cloth, rope");
}

void Engine::UpdateAudio() {
    const auto dt = static_cast<float>(m_frameDt);
    if (m_audioMixer) {
        m_audioMixer->Update(dt);
    }
    if (m_audio && m_audio->IsInitialized()) {
        m_audio->RenderGraphPreview();
        m_audio->UpdateLevelMeters(dt);
        // Finished one-shots give their voices back every frame, so a long
        // session keeps the sound table small.
        m_audio->ReclaimFinishedSounds();
    }
}

void Engine::ShutdownAudio() {
    if (m_audio) {
        m_audio->Shutdown();  // logs "AudioEngine shut down"
        m_audio.reset();
    }
    m_audioGraph.reset();
}

}  // namespace kavo::app
