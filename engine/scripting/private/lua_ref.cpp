#include "engine/scripting/private/lua_ref.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/scripting/private/lua_audio_api.h"
#include "engine/scripting/private/lua_module_state.h"

namespace kavo::scripting {

LuaRef::~LuaRef() {
    if (IsValid()) {
        luaL_unref(m_state, LUA_REGISTRYINDEX, m_ref);
    }
}

bool LuaRef::IsValid() const { return m_generation != 0 && LiveGeneration(m_state) == m_generation; }

bool LuaRef::Call(const int* args, int count, int results, std::uint64_t budget) {
    if (!IsValid()) {
        return false;
    }
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_ref);
    for (int i = 0; i < count; ++i) {
        lua_pushinteger(m_state, args[i]);
    }
    if (BudgetedPCall(m_state, count, results, budget) != 0) {
        core::Log(core::LogLevel::Error, "Scripting", "[Lua] menu callback: {}", ErrorText(m_state, -1));
        lua_pop(m_state, 1);
        return false;
    }
    return true;
}

std::shared_ptr<LuaRef> MakeLuaRef(lua_State* state) {
    if (!lua_isfunction(state, -1)) {
        return nullptr;
    }
    lua_pushvalue(state, -1);
    const int ref = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_getfield(state, LUA_REGISTRYINDEX, "kavo.mainState");
    lua_State* main = lua_islightuserdata(state, -1) ? static_cast<lua_State*>(lua_touserdata(state, -1)) : state;
    lua_pop(state, 1);
    return std::make_shared<LuaRef>(main, ref, LiveGeneration(main));
}

std::function<void()> VoidCallback(std::shared_ptr<LuaRef> ref) {
    if (!ref) {
        return {};
    }
    return [ref]() { ref->Call(nullptr, 0, 0); };
}

std::function<std::string()> TextCallback(lua_State* state, int index) {
    if (lua_type(state, index) == LUA_TSTRING) {
        return [text = std::string(lua_tostring(state, index))]() { return text; };
    }
    if (!lua_isfunction(state, index)) {
        return {};
    }
    lua_pushvalue(state, index);
    std::shared_ptr<LuaRef> ref = MakeLuaRef(state);
    lua_pop(state, 1);
    return [ref]() -> std::string {
        if (!ref->IsValid()) {
            return "";
        }
        ModuleState& module = Module();
        std::uint64_t budget = kTextCallbackBudget;
        if (module.menuFrame) {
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
            module.textLeft -= std::min(LastCallCost(), module.textLeft);
        }
        if (!called) {
            return "";
        }
        lua_State* s = ref->State();
        std::string text = TextOf(s, -1).value_or("");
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
