#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <lua.hpp>

#include "engine/scripting/private/lua_budget.h"
#include "engine/scripting/script_host.h"

namespace kavo::scripting {

/// A Lua function kept by engine code (menu callbacks). Valid only while its
/// state is live with the generation it was made in, so a reference never
/// reaches a closed state or a new state at the same address.
class LuaRef {
public:
    LuaRef(lua_State* state, int ref, std::uint64_t generation, MemoryOwner owner = kEngineOwner)
        : m_state(state), m_ref(ref), m_generation(generation), m_owner(owner) {}
    ~LuaRef();
    LuaRef(const LuaRef&) = delete;
    LuaRef& operator=(const LuaRef&) = delete;

    [[nodiscard]] bool IsValid() const;
    /// Calls the function with integer arguments under `budget` instructions,
    /// its memory charged to the script that made the reference; the results
    /// stay on the stack for the caller. False (nothing pushed) when invalid
    /// or on error, which is logged once per distinct message.
    bool Call(const int* args, int count, int results, std::uint64_t budget = kInstructionBudget);
    [[nodiscard]] lua_State* State() const { return m_state; }

private:
    lua_State* m_state = nullptr;
    int m_ref = LUA_NOREF;
    std::uint64_t m_generation = 0;
    MemoryOwner m_owner = kEngineOwner;
    std::string m_lastError;
};

/// A reference to the function on top of the stack, for the script running
/// now; empty for other values. Allocates: inside a protected call only.
std::shared_ptr<LuaRef> MakeLuaRef(lua_State* state);
/// A callback that calls the function with no arguments; empty for an empty ref.
std::function<void()> VoidCallback(std::shared_ptr<LuaRef> ref);
/// Instructions a menu's text callback (a row's value, the status line) may
/// run: they run for every row on every frame the menu is drawn. Within one
/// frame (SetScriptMenuFrame) all of them together may run
/// kTextCallbacksPerFrame; past that they show "" until the next frame.
inline constexpr std::uint64_t kTextCallbackBudget = 100'000;
inline constexpr std::uint64_t kTextCallbacksPerFrame = 2'000'000;

/// A constant string gives a constant callback; a function a callback that
/// returns its result as text, under the budgets above, cut to `maxBytes`
/// bytes on a character boundary; anything else an empty callback.
std::function<std::string()> TextCallback(lua_State* state, int index,
                                          std::size_t maxBytes = kMaxScriptMenuTextBytes);
/// The text cut to at most `maxBytes` bytes without splitting a UTF-8 character.
std::string CutText(std::string text, std::size_t maxBytes);
/// A callback that plays the clip on the sfx bus; empty for an empty name.
std::function<void()> SoundCallback(const std::string& clip, float volume);

}  // namespace kavo::scripting
