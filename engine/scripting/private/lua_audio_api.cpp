/*
 * Lets scripts play sounds and music and read or set bus volumes. The play functions first pass
 * the name through CheckSoundName, which may raise a Lua error, then get a clip from the cache in
 * the module state and start it on the audio engine. A clip or sound value of 0 means failure
 * throughout. One music track is remembered by sound and name, so that it can be replaced, stopped
 * or recognised when asked for again.
 */
#include "engine/scripting/private/lua_audio_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/audio_clip_desc.h"
#include "engine/audio/audio_engine.h"
#include "engine/audio/sound_params.h"
#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/private/lua_module_state.h"

namespace kavo::scripting {
namespace {

// Looks the engine up afresh on each call, so a replaced or shut down engine is noticed; null
// covers both a missing and an uninitialized one.
audio::AudioEngine* LiveAudio() {
    audio::AudioEngine* engine = Module().audio;
    return (engine != nullptr && engine->IsInitialized()) ? engine : nullptr;
}

// "master" 0, "sfx" 1, "music" 2, "dialogue" 3; -1 for anything else.
int BusFromName(const char* name) {
    // The position in this array is the bus number returned, so the order matters. The match is
    // exact: "music" gives 2, "Music" gives -1.
    static const char* const kNames[] = {"master", "sfx", "music", "dialogue"};
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(name, kNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace

std::uint32_t GetOrLoadClip(const std::string& name) {
    audio::AudioEngine* engine = LiveAudio();
    if (engine == nullptr) {
        return 0;
    }
    auto& cache = Module().soundCache;
    // Looked up before the size check, so names already cached keep working when the cache is
    // full. A cached 0 is returned as it is, without another load or warning.
    if (const auto it = cache.find(name); it != cache.end()) {
        return it->second;
    }
    if (cache.size() >= kMaxSoundNames) {
        return 0;  // scripts were told (CheckSoundName); a menu sound stays silent
    }
    std::uint32_t clip = 0;
    // A name missing from the VFS never reaches LoadClip; it leaves clip at 0 and shares the
    // warning below with a failed load.
    if (core::VFS::Get().Exists(name)) {
        clip = engine->LoadClip(audio::AudioClipDesc{name, false});
    }
    if (clip == 0) {
        core::Log(core::LogLevel::Warning, "Scripting", "[Lua] playSound: cannot load '{}'", name);
    }
    cache[name] = clip;
    return clip;
}

bool PlayScriptSound(const std::string& name, float volume, bool spatial, const glm::vec3& position) {
    const std::uint32_t clip = GetOrLoadClip(name);
    if (clip == 0) {
        return false;
    }
    audio::SoundParams params;
    params.bus = audio::kBusSfx;
    params.volume = volume;
    params.spatial = spatial;
    params.position = position;
    // LiveAudio() is not null here: GetOrLoadClip returns 0 without a live engine, and that case
    // has already left.
    return LiveAudio()->Play(clip, params) != 0;
}

void CheckSoundName(lua_State* state, const char* function, const std::string& name) {
    // Checked first, so an overlong name raises even without audio: 1024 bytes pass, 1025 do not.
    if (name.size() > kMaxSoundNameBytes) {
        luaL_error(state, "%s: sound name longer than %u bytes", function, static_cast<unsigned>(kMaxSoundNameBytes));
    }
    const auto& cache = Module().soundCache;
    if (LiveAudio() == nullptr || cache.find(name) != cache.end()) {
        return;
    }
    if (cache.size() >= kMaxSoundNames) {
        luaL_error(state, "%s: too many different sound names (max %u)", function,
                   static_cast<unsigned>(kMaxSoundNames));
    }
    // Charging does not raise here. If it exhausts the budget, the current C function still
    // finishes and the hook ends the script at its next Lua instruction.
    ChargeBudget(state, kHostCallCost);  // a file looked up and loaded
}

void StopScriptMusic() {
    ModuleState& module = Module();
    if (module.musicSound != 0) {
        if (audio::AudioEngine* engine = LiveAudio()) {
            (void)engine->StopSound(module.musicSound);
        }
    }
    // Cleared even when no live engine could stop the sound, so a later playMusic with the same
    // name starts it again instead of taking it as already playing.
    module.musicSound = 0;
    module.musicName.clear();
}

int lua_kavo_playSound(lua_State* state) {
    const std::string name = luaL_checkstring(state, 1);
    const auto volume = static_cast<float>(luaL_optnumber(state, 2, 1.0));
    CheckSoundName(state, "kavo.playSound", name);
    lua_pushboolean(state, PlayScriptSound(name, volume, false, glm::vec3(0.0f)));
    return 1;
}

int lua_kavo_playSound3D(lua_State* state) {
    const std::string name = luaL_checkstring(state, 1);
    const glm::vec3 position(static_cast<float>(luaL_checknumber(state, 2)),
                             static_cast<float>(luaL_checknumber(state, 3)),
                             static_cast<float>(luaL_checknumber(state, 4)));
    const auto volume = static_cast<float>(luaL_optnumber(state, 5, 1.0));
    CheckSoundName(state, "kavo.playSound3D", name);
    lua_pushboolean(state, PlayScriptSound(name, volume, true, position));
    return 1;
}

int lua_kavo_playMusic(lua_State* state) {
    const std::string name = luaL_checkstring(state, 1);
    const auto volume = static_cast<float>(luaL_optnumber(state, 2, 1.0));
    CheckSoundName(state, "kavo.playMusic", name);
    ModuleState& module = Module();
    // Asking for the current track again succeeds without restarting it, so a script may call this
    // every update. The volume argument has no effect in that case.
    if (module.musicSound != 0 && module.musicName == name) {
        lua_pushboolean(state, 1);
        return 1;
    }
    // The old track stops before the new one is loaded, so a failed load leaves silence and
    // returns false.
    StopScriptMusic();
    const std::uint32_t clip = GetOrLoadClip(name);
    if (clip != 0) {
        audio::SoundParams params;
        params.bus = audio::kBusMusic;
        params.volume = volume;
        params.loop = true;
        module.musicSound = LiveAudio()->Play(clip, params);
        // The name is stored only with a started sound, so musicName stays empty while musicSound
        // is 0.
        if (module.musicSound != 0) {
            module.musicName = name;
        }
    }
    lua_pushboolean(state, module.musicSound != 0);
    return 1;
}

int lua_kavo_stopMusic(lua_State* /*state*/) {
    StopScriptMusic();
    return 0;
}

int lua_kavo_setVolume(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    const lua_Number volume = luaL_checknumber(state, 2);
    const int bus = BusFromName(name);
    // Tested before the engine, so a misspelled bus raises even when there is no audio.
    if (bus < 0) {
        return luaL_error(state, "kavo.setVolume: unknown bus '%s' (master, music, sfx, dialogue)", name);
    }
    audio::AudioEngine* engine = Module().audio;
    if (engine == nullptr) {
        return 0;
    }
    // NaN clamps to 0 rather than passing through.
    const float clamped = std::isnan(volume) ? 0.0f : static_cast<float>(std::clamp(volume, 0.0, 1.0));
    // Master has its own setter; only 1 to 3 are passed on as bus numbers.
    if (bus == 0) {
        engine->SetMasterVolume(clamped);
    } else {
        engine->SetBusVolume(static_cast<std::uint8_t>(bus), clamped);
    }
    return 0;
}

int lua_kavo_getVolume(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    const int bus = BusFromName(name);
    if (bus < 0) {
        return luaL_error(state, "kavo.getVolume: unknown bus '%s' (master, music, sfx, dialogue)", name);
    }
    audio::AudioEngine* engine = Module().audio;
    // Without an engine a script reads full volume, 1.0; with one that is not initialized it reads
    // 0.0.
    float volume = 1.0f;
    if (engine != nullptr) {
        volume = !engine->IsInitialized() ? 0.0f
                 : bus == 0               ? engine->GetMasterVolume()
                                          : engine->GetBusVolume(static_cast<std::uint8_t>(bus));
    }
    lua_pushnumber(state, volume);
    return 1;
}

}  // namespace kavo::scripting
