// Script-defined menus: kavo.defineMenu registers one MenuScreen per menu
// name under the ids 64 to 255 and rebuilds its rows on every redefinition
// (at once, or when the menu's drawing or input handling that asked for it is
// over); the show, push, pop and hide slots drive the screen stack.
#include <functional>
#include <string>
#include <utility>

#include "engine/app/engine.h"
#include "engine/scripting/lua_engine.h"
#include "engine/scripting/script_host.h"
#include "engine/ui/screens/menu_screen.h"
#include "engine/ui/screens/screen_manager.h"

namespace kavo::app {

namespace {

constexpr unsigned kFirstScriptMenuId = 64;
constexpr unsigned kLastScriptMenuId = 255;
static_assert(kLastScriptMenuId - kFirstScriptMenuId + 1 == scripting::kMaxScriptMenus);

// A menu text callback that first tells the scripting side which frame is
// drawn: all script menus' text callbacks share one allowance per frame.
std::function<std::string()> InFrame(const Engine& engine, std::function<std::string()> text) {
    if (!text) {
        return text;
    }
    return [&engine, text = std::move(text)] {
        scripting::SetScriptMenuFrame(engine.GetFrameCount());
        return text();
    };
}

// Replaces the menu's whole content with the definition's.
void FillMenu(const Engine& engine, screens::MenuScreen& menu, scripting::MenuSpec spec) {
    menu.Clear();
    menu.title = std::move(spec.title);
    menu.backdrop = spec.backdrop;
    if (spec.status) {
        menu.SetStatus(InFrame(engine, std::move(spec.status)));
    }
    if (!spec.info.empty()) {
        menu.SetInfo(std::move(spec.info));
    }
    if (spec.back) {
        menu.SetOnBack(std::move(spec.back));
    }
    menu.SetSounds(std::move(spec.onMove), std::move(spec.onSelect));
    for (screens::MenuItem& item : spec.items) {
        if (!item.value && !item.adjust) {
            menu.AddItem(std::move(item.label), std::move(item.action));
            continue;
        }
        // An option row always shows a value and takes an adjustment; its action is not used.
        item.value = item.value ? InFrame(engine, std::move(item.value))
                                : std::function<std::string()>([] { return std::string(); });
        if (!item.adjust) {
            item.adjust = [](std::int32_t) {};
        }
        menu.AddOption(std::move(item.label), std::move(item.value), std::move(item.adjust));
    }
}

}  // namespace

screens::MenuScreen* Engine::FindScriptMenu(const std::string& name) const {
    if (!m_screens) {
        return nullptr;
    }
    for (const ScriptMenu& menu : m_scriptMenus) {
        if (menu.name == name) {
            return dynamic_cast<screens::MenuScreen*>(m_screens->FindScreen(menu.screenId));
        }
    }
    return nullptr;
}

void Engine::FillScriptMenuSlots(scripting::ScriptHost& host) {
    host.defineMenu = [this](const std::string& name, scripting::MenuSpec spec) {
        if (!m_screens) {
            return true;
        }
        screens::MenuScreen* menu = FindScriptMenu(name);
        if (menu == nullptr) {
            const std::size_t id = kFirstScriptMenuId + m_scriptMenus.size();
            if (id > kLastScriptMenuId) {
                return false;  // the script is told
            }
            auto screen =
                std::make_unique<screens::MenuScreen>(static_cast<std::uint8_t>(id), spec.title, spec.backdrop);
            menu = screen.get();
            m_screens->RegisterScreen(std::move(screen));
            m_scriptMenus.push_back({name, static_cast<std::uint8_t>(id)});
        }
        // The menu's own action or value may be what redefines it: the menu
        // then takes the new rows once it is done with the old ones.
        menu->Change([this, spec = std::move(spec)](screens::MenuScreen& target) mutable {
            FillMenu(*this, target, std::move(spec));
        });
        return true;
    };
    host.showMenu = [this](const std::string& name, bool push) {
        if (!m_screens) {
            return true;
        }
        const screens::MenuScreen* menu = FindScriptMenu(name);
        if (menu == nullptr) {
            return false;
        }
        if (push) {
            m_screens->PushScreen(menu->GetId());
        } else {
            m_screens->SwitchTo(menu->GetId());
        }
        return true;
    };
    host.popMenu = [this]() {
        if (m_screens && m_screens->GetTopScreen() != nullptr && !IsHudOnTop()) {
            m_screens->PopScreen();
        }
    };
    host.hideMenus = [this]() {
        if (m_screens) {
            m_screens->SwitchTo(screens::kHudScreenId);
        }
    };
}

}  // namespace kavo::app
