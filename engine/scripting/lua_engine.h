#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/ecs/entity_id.h"

namespace kavo::core {
class World;
class InputSystem;
}  // namespace kavo::core
namespace kavo::physics {
class PhysicsWorld;
}
namespace kavo::audio {
class AudioEngine;
}

namespace kavo::scripting {

/// The engine's one Lua state (LuaJIT, interpreter only) with the `kavo`
/// table, the script instances and the chunk cache. Each instance runs in its
/// own sandboxed environment (an allow-list: private/lua_sandbox.h). Every
/// call into Lua runs under an instruction and a memory budget that the
/// script cannot catch, and ends early when the engine is asked to stop.
/// Main thread only.
class LuaEngine {
public:
    struct Impl;

    LuaEngine();
    ~LuaEngine();
    LuaEngine(const LuaEngine&) = delete;
    LuaEngine& operator=(const LuaEngine&) = delete;

    /// Opens the sandboxed state and registers `kavo`. True when already
    /// initialized; false with GetLastError set when the state cannot be made.
    [[nodiscard]] bool Initialize();
    /// Closes the state; every LuaRef into it becomes invalid. Safe twice.
    void Shutdown();
    [[nodiscard]] bool IsInitialized() const { return m_initialized; }

    void SetWorld(core::World* world);
    void SetPhysicsWorld(physics::PhysicsWorld* physics);
    void SetInput(core::InputSystem* input);
    /// Another pointer (null included) than the stored one clears the sound cache.
    void SetAudioEngine(audio::AudioEngine* audio);

    /// The text of the most recent failure (creation or a script callback).
    [[nodiscard]] const std::string& GetLastError() const { return m_lastError; }
    void SetLastError(std::string text) { m_lastError = std::move(text); }

    /// The implementation, for the scripting module's own files; null before
    /// Initialize.
    [[nodiscard]] Impl* GetImpl() { return m_impl.get(); }

    /// Makes Initialize fail as if no state could be created (start-up tests).
    static void SimulateStateFailure(bool fail);

private:
    std::unique_ptr<Impl> m_impl;
    std::string m_lastError;
    bool m_initialized = false;
};

/// Instructions one script callback may run (10,000,000, about a second:
/// the per-call budget of the scripting module); a caller may give a call
/// less, never more.
inline constexpr std::uint64_t kScriptCallBudget = 10'000'000;

/// Calls the instance's "OnCreate"(entity). Nothing for an unknown instance
/// or one without a table or without the function. The callback is read from
/// the table inside the protected call, so a table whose __index fails or
/// loops reports an error like a failing callback. A failure sets the last
/// error and is reported once per distinct message. Each call runs under
/// `budget` instructions (at most kScriptCallBudget; its time limit scales
/// with it) and returns what it used, 0 when nothing was called.
std::uint64_t CallScriptOnCreate(std::uint32_t instance, EntityID entity, std::uint64_t budget = kScriptCallBudget);
/// Calls "OnUpdate"(entity, dt); dt is the fixed step in seconds.
std::uint64_t CallScriptOnUpdate(std::uint32_t instance, EntityID entity, double dt,
                                 std::uint64_t budget = kScriptCallBudget);
/// Calls "OnDestroy"(entity).
std::uint64_t CallScriptOnDestroy(std::uint32_t instance, EntityID entity, std::uint64_t budget = kScriptCallBudget);
/// Calls "OnTriggerEnter" or "OnTriggerExit"(trigger, other).
std::uint64_t CallScriptOnTrigger(std::uint32_t instance, bool enter, EntityID trigger, EntityID other,
                                  std::uint64_t budget = kScriptCallBudget);
/// Frees the instance's table and forgets it.
void ReleaseScriptInstance(std::uint32_t instance);

/// The frame the engine is drawing: the text callbacks of script menus (row
/// values, status lines) share one allowance of instructions per frame, so
/// the menus' work per frame is bounded however many are shown.
void SetScriptMenuFrame(std::uint64_t frame);

}  // namespace kavo::scripting
