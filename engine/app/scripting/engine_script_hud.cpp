// The script host's HUD slots: texts, health, score, banner and element
// visibility on the engine's HUD (screen 5). Without a screen manager or a
// HUD they do nothing; hudShow then still answers for the element names.
#include <algorithm>
#include <cmath>

#include "engine/app/engine.h"
#include "engine/scripting/script_host.h"
#include "engine/ui/screens/hud_screen.h"
#include "engine/ui/screens/screen_manager.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/progress_bar.h"

namespace kavo::app {

namespace {

screens::HUDScreen* FindHud(const screens::ScreenManager* manager) {
    return manager != nullptr ? dynamic_cast<screens::HUDScreen*>(manager->FindScreen(screens::kHudScreenId)) : nullptr;
}

}  // namespace

void Engine::FillScriptHudSlots(scripting::ScriptHost& host) {
    host.hudText = [this](int which, const std::string& text) {
        screens::HUDScreen* hud = FindHud(m_screens.get());
        if (hud == nullptr) {
            return;
        }
        if (which == 0) {
            hud->SetStatusText(text);
        } else if (hud->cooldownText != nullptr) {
            hud->cooldownText->text = text;
        }
    };
    host.hudHealth = [this](float fraction) {
        screens::HUDScreen* hud = FindHud(m_screens.get());
        if (hud == nullptr) {
            return;
        }
        const float health = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
        hud->health = health;
        if (hud->healthBar != nullptr) {
            hud->healthBar->value = health;
        }
    };
    host.hudScore = [this](int score) {
        if (screens::HUDScreen* hud = FindHud(m_screens.get())) {
            hud->SetScore(score);
        }
    };
    host.hudScoreLabel = [this](const std::string& label) {
        if (screens::HUDScreen* hud = FindHud(m_screens.get())) {
            hud->scoreLabel = label;
            hud->SetScore(hud->score);  // the widget shows the new label at once
        }
    };
    host.hudBanner = [this](const std::string& text, float seconds) {
        if (screens::HUDScreen* hud = FindHud(m_screens.get())) {
            hud->ShowBanner(text, seconds);
        }
    };
    host.hudShow = [this](const std::string& element, bool visible) {
        if (screens::HUDScreen* hud = FindHud(m_screens.get())) {
            return hud->SetElementVisible(element, visible);
        }
        return std::find(screens::kHudElementNames.begin(), screens::kHudElementNames.end(), element) !=
               screens::kHudElementNames.end();
    };
}

}  // namespace kavo::app
