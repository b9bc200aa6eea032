/*
 * Keeps Lua functions in the registry for engine code and wraps them as C++ callbacks. The
 * callbacks share one LuaRef, and the registry slot is released when the last copy goes. Each call
 * checks first that the state is still live, so a callback may outlive its state and then does
 * nothing or gives "". Text callbacks also draw on one allowance per frame, kept in the module
 * state.
 */
#include "engine/scripting/private/lua_ref.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/scripting/private/lua_audio_api.h"
#include "engine/scripting/private/lua_log.h"
#include "engine/scripting/private/lua_module_state.h"

namespace kavo::scripting {

LuaRef::~LuaRef() {
    if (IsValid()) {
        UnrefProtected(m_state, m_ref);
    }
}

// LiveGeneration gives 0 for a state that is not live, so without the first test a reference made
// with generation 0 would match a dead state.
bool LuaRef::IsValid() const { return m_generation != 0 && LiveGeneration(m_state) == m_generation; }

bool LuaRef::Call(const int* args, int count, int results, std::uint64_t budget) {
    if (!IsValid()) {
        return false;
    }
    const MemoryOwnerScope owner(m_state, m_owner);
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    for (int i = 0; i < count; ++i) {
        lua_pushinteger(m_state, args[i]);
    }
    if (BudgetedPCall(m_state, count, results, budget) != 0) {
        std::string message = ErrorText(m_state, -1);
        // The failed call has replaced the function and its arguments with one error value;
        // popping it leaves the stack as it was.
        lua_pop(m_state, 1);
        // A callback failing on every frame it is drawn says so once.
        if (message != m_lastError) {
            ReportErrorLine("[Lua] menu callback: " + message);
            // Only the latest message is remembered: errors A, A, A give one line, but A, B, A
            // give three.
            m_lastError = std::move(message);
        }
        return false;
    }
    return true;
}

std::shared_ptr<LuaRef> MakeLuaRef(lua_State* state) {
    if (!lua_isfunction(state, -1)) {
        return nullptr;
    }
    // luaL_ref pops what it stores, so it gets a copy and the caller's function stays on top for
    // the caller to pop.
    lua_pushvalue(state, -1);
    const int ref = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_getfield(state, LUA_REGISTRYINDEX, "kavo.mainState");
    // The maker may be running in a coroutine that is collected later, so the reference keeps the
    // main state when the registry names one.
    lua_State* main = lua_islightuserdata(state, -1) ? static_cast<lua_State*>(lua_touserdata(state, -1)) : state;
    lua_pop(state, 1);
    return std::make_shared<LuaRef>(main, ref, LiveGeneration(main), CurrentMemoryOwner(main));
}

std::function<void()> VoidCallback(std::shared_ptr<LuaRef> ref) {
    if (!ref) {
        return {};
    }
    return [ref]() { ref->Call(nullptr, 0, 0); };
}

std::string CutText(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t keep = maxBytes;
    // Looks at the first byte to be dropped and steps back while it continues a character. "aé" is
    // 61 C3 A9: cut to 2 bytes, it would split the é, so 1 is kept. Three steps suffice for
    // UTF-8's longest character.
    for (int i = 0; i < 3 && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0u) == 0x80u; ++i) {
        --keep;
    }
    text.resize(keep);
    return text;
}

std::function<std::string()> TextCallback(lua_State* state, int index, std::size_t maxBytes) {
    if (lua_type(state, index) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return [constant = CutText(std::string(text, length), maxBytes)]() { return constant; };
    }
    if (!lua_isfunction(state, index)) {
        return {};
    }
    lua_pushvalue(state, index);
    std::shared_ptr<LuaRef> ref = MakeLuaRef(state);
    lua_pop(state, 1);
    return [ref, maxBytes]() -> std::string {
        if (!ref->IsValid()) {
            return "";
        }
        ModuleState& module = Module();
        std::uint64_t budget = kTextCallbackBudget;
        if (module.menuFrame) {
            // The first text callback of a new frame refills the allowance. Twenty callbacks that
            // each use their full 100,000 spend the 2,000,000, and later ones show "".
            if (module.textFrame != *module.menuFrame) {
                module.textFrame = *module.menuFrame;
                module.textLeft = kTextCallbacksPerFrame;
            }
            budget = std::min(budget, module.textLeft);
        }
        if (budget == 0) {
            return "";  // this frame's allowance is spent
        }
        const bool called = ref->Call(nullptr, 0, 1, budget);
        if (module.menuFrame) {
            // Charged before the result is looked at, so a failing callback pays too. The min
            // keeps the unsigned count from wrapping: cost 600 with 500 left gives 0.
            module.textLeft -= std::min(LastCallCost(), module.textLeft);
        }
        if (!called) {
            return "";
        }
        // The result lies on the stack of the state the reference was called in, which may differ
        // from the one TextCallback was given.
        lua_State* s = ref->State();
        std::string text;
        if (lua_type(s, -1) == LUA_TSTRING) {
            // Only what can be shown is copied (a character's bytes past the cap
            // tell where it ends).
            std::size_t length = 0;
            const char* value = lua_tolstring(s, -1, &length);
            text = CutText(std::string(value, std::min(length, maxBytes + 1)), maxBytes);
        } else {
            text = TextOf(s, -1).value_or("");
        }
        lua_pop(s, 1);
        return text;
    };
}

std::function<void()> SoundCallback(const std::string& clip, float volume) {
    if (clip.empty()) {
        return {};
    }
    return [clip, volume]() { (void)PlayScriptSound(clip, volume, false, glm::vec3(0.0f)); };
}

}  // namespace kavo::scripting
