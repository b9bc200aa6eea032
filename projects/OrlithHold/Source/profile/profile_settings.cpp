// The module's side of the profile: writing it, pushing its settings to the
// audio engine, the chase camera and the window, and reading the official
// server from online.json.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/platform/platform_window.h"
#include "engine/audio/audio_engine.h"
#include "engine/audio/sound_params.h"
#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/gameplay/camera_manager.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"
#include "projects/OrlithHold/Source/profile/official_server.h"

namespace orlith {

namespace {

using kavo::core::Log;
using kavo::core::LogLevel;

// Tried in order: from the repository root, then from a packaged game's root.
constexpr const char* kOnlineConfigPaths[] = {"projects/OrlithHold/Data/online.json", "Data/online.json"};
// A server list is a few lines; anything larger is not read into memory.
constexpr std::uint64_t kMaxOnlineConfigBytes = 1 << 20;

}  // namespace

void OrlithHold::SaveProfile() {
    if (m_profilePath.empty()) {
        return;
    }
    if (!m_profile.Save(m_profilePath)) {
        Log(LogLevel::Warning, "App", "Orlith Hold: could not save the profile to {}", m_profilePath);
    }
}

void OrlithHold::ApplySettings() {
    if (kavo::audio::AudioEngine* audio = m_context.audio; audio != nullptr && audio->IsInitialized()) {
        audio->SetMasterVolume(std::max(m_profile.masterVolume, 0.0f));
        audio->SetBusVolume(kavo::audio::kBusMusic, m_profile.musicVolume);
        audio->SetBusVolume(kavo::audio::kBusSfx, m_profile.effectsVolume);
    }
    if (kavo::gameplay::CameraManager* cameras = m_context.cameras;
        cameras != nullptr && m_chaseCamera >= 0 && static_cast<std::size_t>(m_chaseCamera) < cameras->GetCameras().size()) {
        cameras->GetCameras()[static_cast<std::size_t>(m_chaseCamera)].fieldOfView = m_profile.fieldOfView;
    }
    if (m_interactive) {
        if (kavo::core::PlatformWindow* window = Window();
            window != nullptr && window->IsFullscreen() != m_profile.fullscreen) {
            window->SetFullscreen(m_profile.fullscreen);
        }
    }
}

void OrlithHold::LoadOnlineConfig() {
    for (const char* path : kOnlineConfigPaths) {
        const std::optional<std::vector<std::uint8_t>> bytes = kavo::core::VFS::Get().ReadFile(path, kavo::core::VfsPathSource::Content, kMaxOnlineConfigBytes);
        if (!bytes) {
            continue;
        }
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (ParseOnlineConfig(text, m_official) == OnlineConfigRead::BadKey) {
            Log(LogLevel::Warning, "App", "Orlith Hold: {}: 'key' is not 64 hex characters - Play Online disabled",
                path);
        }
        return;
    }
}

}  // namespace orlith
