// The screen manager: created at start-up with the engine's screens, run by
// the frame's screen phase (console toggle, back edge, input to the top
// screen, updates), drawn into the screens' canvas list by the rendering
// block, and torn down before the renderer.
#include <algorithm>

#include "engine/app/build_info.h"
#include "engine/app/engine.h"
#include "engine/app/frame/touch_input_processor.h"
#include "engine/core/input/input_system.h"
#include "engine/core/log.h"
#include "engine/rhi/renderer.h"
#include "engine/ui/canvas_letterbox.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/gui/gui.h"
#include "engine/ui/screens/credits_screen.h"
#include "engine/ui/screens/dev_console_screen.h"
#include "engine/ui/screens/dialogue_screen.h"
#include "engine/ui/screens/game_over_screen.h"
#include "engine/ui/screens/hud_screen.h"
#include "engine/ui/screens/inventory_screen.h"
#include "engine/ui/screens/menu_screen.h"
#include "engine/ui/screens/save_load_screen.h"
#include "engine/ui/screens/screen_input.h"
#include "engine/ui/screens/screen_manager.h"
#include "engine/ui/screens/splash_screen.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

namespace {

// The console key's state in the previous frame.
bool g_consoleKeyLatch = false;

}  // namespace

void Engine::StartScreens() {
    if (m_headless || m_renderTest) {
        Log(LogLevel::Info, "App", "{} mode: editor + screen manager skipped", m_headless ? "headless" : "--render-test");
        return;
    }
    m_screens = std::make_unique<screens::ScreenManager>();
    m_screens->RegisterScreen(std::make_unique<screens::HUDScreen>());
    m_screens->RegisterScreen(std::make_unique<screens::GameOverScreen>());
    m_screens->RegisterScreen(std::make_unique<screens::CreditsScreen>());
    m_screens->RegisterScreen(std::make_unique<screens::SplashScreen>());
    m_screens->RegisterScreen(std::make_unique<screens::SaveLoadScreen>());
    m_screens->RegisterScreen(std::make_unique<screens::InventoryScreen>());
    m_screens->RegisterScreen(std::make_unique<screens::DialogueScreen>());
    m_screens->RegisterScreen(std::make_unique<screens::DevConsoleScreen>(kBuildConfig));
    m_screens->PushScreen(screens::kHudScreenId);
    Log(LogLevel::Info, "App", "Screen manager initialized (HUD active, {} screens registered)",
        m_screens->GetRegisteredCount());
    InstallSaveLoadCallbacks();
}

bool Engine::IsHudOnTop() const {
    const screens::Screen* top = m_screens ? m_screens->GetTopScreen() : nullptr;
    return top != nullptr && top->GetId() == screens::kHudScreenId;
}

std::int32_t Engine::GetDrawnWidth() const {
    if (m_renderer && m_renderer->initialized && m_renderer->displayWidth > 0 && m_renderer->displayHeight > 0) {
        return static_cast<std::int32_t>(m_renderer->displayWidth);
    }
    return m_window.GetPixelWidth();
}

std::int32_t Engine::GetDrawnHeight() const {
    if (m_renderer && m_renderer->initialized && m_renderer->displayWidth > 0 && m_renderer->displayHeight > 0) {
        return static_cast<std::int32_t>(m_renderer->displayHeight);
    }
    return m_window.GetPixelHeight();
}

void Engine::UpdateScreens() {
    if (!m_screens) {
        return;
    }
    const core::InputSystem& input = core::InputSystem::Get();

    // The console key toggles the developer console on its press.
    const bool consoleKey = input.IsKeyDown(core::KeyCode::Grave);
    if (consoleKey && !g_consoleKeyLatch) {
        const screens::Screen* top = m_screens->GetTopScreen();
        if (top != nullptr && top->GetId() == screens::kDevConsoleScreenId) {
            m_screens->PopScreen();
        } else {
            m_screens->PushScreen(screens::kDevConsoleScreenId);
        }
    }
    g_consoleKeyLatch = consoleKey;

    const bool back = input.IsKeyDown(core::KeyCode::Escape) || input.IsGamepadButtonDown(core::GamepadButton::Start);
    m_backEdge = back && !m_backKeyLatch;
    m_backKeyLatch = back;

    OfferInputToTopScreen();
    m_screens->UpdateScreens(m_frameDt);
}

void Engine::OfferInputToTopScreen() {
    // Menus of the game module keep the base handler (the module feeds them
    // itself); a script's menu is fed here, as scripts have no frame hook of
    // their own; every other engine screen takes the frame's input mapped
    // onto the canvas.
    screens::Screen* top = m_screens->GetTopScreen();
    if (top == nullptr) {
        return;
    }
    const ui::CanvasLetterbox letterbox =
        ui::ComputeCanvasLetterbox(static_cast<float>(GetDrawnWidth()), static_cast<float>(GetDrawnHeight()));
    const bool scriptMenu = std::any_of(m_scriptMenus.begin(), m_scriptMenus.end(),
                                        [&](const ScriptMenu& menu) { return menu.screenId == top->GetId(); });
    if (scriptMenu) {
        if (auto* menu = dynamic_cast<screens::MenuScreen*>(top)) {
            menu->HandleInput(core::InputSystem::Get(), letterbox.scaleX, letterbox.scaleY, letterbox.offsetX,
                              letterbox.offsetY, m_backEdge);
        }
        return;
    }
    screens::ScreenInput input;
    input.input = &core::InputSystem::Get();
    input.letterbox = letterbox;
    input.backPressed = m_backEdge;
    (void)top->HandleInput(input);
}

void Engine::DrawScreens() {
    if (!m_uiDrawList) {
        m_uiDrawList = std::make_unique<ui::DrawList>();
    }
    m_uiDrawList->Clear();
    if (m_screens) {
        m_screens->DrawScreens(*m_uiDrawList);
        if (m_touchInput->TouchControlsEnabled() && IsHudOnTop()) {
            m_touchInput->DrawOverlay(*m_uiDrawList);
        }
    }
    if (!m_uiDrawList->Empty()) {
        m_renderer->SubmitUI({&m_uiDrawList->commands, false});
    }
}

void Engine::ShutdownScreens() {
    // Screens go without OnExit; the list they drew into goes with them, and
    // the Gui before the renderer's font it points at.
    m_screens.reset();
    m_uiDrawList.reset();
    m_gui.reset();
}

}  // namespace kavo::app
