#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/ui/screens/hud/hud_squad_status.h"
#include "engine/ui/screens/screen.h"

namespace kavo::ui {
class Label;
class Panel;
class ProgressBar;
}  // namespace kavo::ui

namespace kavo::screens {

class HUDCompassStrip;
class HUDDamageOverlay;
class HUDListPanel;
class HUDMinimap;
class HUDScreenFlash;

/// The elements a script or game may hide, in mask-bit order.
inline constexpr std::array<std::string_view, 7> kHudElementNames{"health",  "mana",    "score",    "ammo",
                                                                  "minimap", "compass", "crosshair"};

/// A short message under the objective line.
struct HUDNotification {
    std::string text;
    float secondsLeft = 0.0f;
};

/// A damage direction waiting to fade.
struct HUDDamageIndicator {
    float angle = 0.0f;  // degrees
    float secondsLeft = 0.0f;
};

/// A kill-feed line.
struct HUDMessage {
    std::string text;
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    float secondsLeft = 0.0f;
};

/// The engine's heads-up display (screen 5): health and mana bars, score,
/// ammo, minimap, compass, crosshair, banner, notifications, kill feed, squad
/// panel, damage directions and a screen flash. Its widget tree lives while
/// it is stacked; the data below lives as long as the screen, and owners
/// write it directly or through the setters. Not opaque; takes no input.
class HUDScreen : public Screen {
public:
    HUDScreen();
    ~HUDScreen() override;

    void OnEnter() override;
    void OnExit() override;
    void Update(double dt) override;
    /// Draws the tree, leaving out the centre banner while another screen is
    /// drawn above the HUD.
    void Draw(ui::DrawList& list) override;

    /// Sets the score and shows it after the score label.
    void SetScore(std::int32_t value);
    /// Shows the banner text (hidden when empty) for the seconds, or until
    /// replaced when the seconds are not above 0.
    void ShowBanner(const std::string& text, float seconds);
    /// Shows or hides one of kHudElementNames; false for any other name.
    [[nodiscard]] bool SetElementVisible(std::string_view name, bool visible);
    /// The widget of element 0..6, or null (other indices, no tree).
    [[nodiscard]] ui::Widget* GetElementWidget(std::int32_t index) const;
    /// Shows the objective line as "[ text ]", hidden when the text is empty.
    void SetStatusText(const std::string& text);
    /// Adds a kill-feed line for 6 seconds; at most the 6 newest stay.
    void AddMessage(const std::string& text, const glm::vec4& color);

    float health = 1.0f;  // 0..1, shown by the health bar
    float mana = 1.0f;
    std::int32_t ammo = 0;
    std::int32_t score = 0;
    std::vector<HUDNotification> notifications;
    std::vector<HUDDamageIndicator> damageIndicators;
    std::vector<HUDMessage> messages;  // oldest first
    std::vector<SquadStatusEntry> squad;
    bool squadShown = false;
    std::string statusText;
    std::string scoreLabel = "Gold";
    std::uint8_t hiddenElements = 0;  // bit i hides kHudElementNames[i]
    float bannerTimer = 0.0f;         // seconds; -1 keeps the banner until replaced
    float heading = 0.0f;             // degrees, read by the minimap and compass when the tree is built
    float flashTimer = 0.0f;          // seconds left
    float flashDuration = 0.0f;       // seconds
    glm::vec3 flashColor{1.0f, 1.0f, 1.0f};
    float flashMaxAlpha = 1.0f;
    float playerX = 0.0f;  // world position at the minimap's centre
    float playerZ = 0.0f;
    float minimapRange = 100.0f;

    // The tree's named widgets; all null while the HUD is not stacked.
    ui::Panel* healthPanel = nullptr;
    ui::ProgressBar* healthBar = nullptr;
    ui::Panel* manaPanel = nullptr;
    ui::ProgressBar* manaBar = nullptr;
    ui::Label* goldText = nullptr;
    ui::Label* cooldownText = nullptr;
    ui::Label* ammoText = nullptr;
    HUDMinimap* minimap = nullptr;
    HUDListPanel* killfeed = nullptr;
    HUDSquadStatus* squadStatus = nullptr;
    ui::Label* crosshair = nullptr;
    ui::Label* bannerText = nullptr;
    ui::Label* notificationText = nullptr;
    ui::Panel* dialoguePanel = nullptr;
    ui::Label* dialogueSpeaker = nullptr;
    ui::Label* dialogueBody = nullptr;
    ui::Label* dialogueChoices = nullptr;
    ui::Label* objectiveText = nullptr;
    HUDCompassStrip* compassStrip = nullptr;
    ui::Label* compassText = nullptr;
    ui::Label* interactionPrompt = nullptr;
    HUDDamageOverlay* damageOverlay = nullptr;
    ui::Label* damageIndicatorText = nullptr;
    HUDScreenFlash* screenFlash = nullptr;

private:
    void BuildWidgetTree();
    void ClearWidgetReferences();
};

}  // namespace kavo::screens
