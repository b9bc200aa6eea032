/*
 * Keeps the HUD's data apart from the widgets that show it. OnEnter resets part of the data,
 * builds the tree and applies the hidden elements and status text; OnExit drops the tree while the
 * data stays. In between, Update counts the timers down and copies the timed lists, flash and
 * squad into their widgets. The setters store their value and touch a widget only if the tree
 * exists.
 */
#include "engine/ui/screens/hud_screen.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/log.h"
#include "engine/ui/screens/hud/hud_compass_strip.h"
#include "engine/ui/screens/hud/hud_damage_overlay.h"
#include "engine/ui/screens/hud/hud_list_panel.h"
#include "engine/ui/screens/hud/hud_minimap.h"
#include "engine/ui/screens/hud/hud_screen_flash.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/panel.h"
#include "engine/ui/widgets/progress_bar.h"

namespace kavo::screens {
namespace {

using ui::Label;
using ui::Visibility;

constexpr float kMessageSeconds = 6.0f;
constexpr std::size_t kMaxMessages = 6;
// A kill-feed line lives 6 seconds, so it stays fully opaque for 4.5 and fades over the last 1.5.
constexpr float kMessageFadeSeconds = 1.5f;
constexpr float kDamageFadeSeconds = 0.4f;

constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr glm::vec4 kTextBacking{0.03f, 0.04f, 0.07f, 0.55f};

// A label placed at a fixed canvas rect.
Label* AddLabel(ui::Widget& parent, const char* name, core::DrawRect rect, std::string text, float size,
                const glm::vec4& color, Visibility visibility = Visibility::Visible, bool centered = false) {
    // The parent owns the label; the returned pointer is only a reference and dies with the tree.
    Label* label = parent.Add<Label>(name, std::move(text));
    label->rect = rect;
    label->size = size;
    label->color = color;
    label->visibility = visibility;
    label->centered = centered;
    return label;
}

// Removes the entries whose time ran out, keeping the order.
template <typename T>
void CountDown(std::vector<T>& entries, float dt) {
    // Time is taken off before the removal, so an entry that reaches 0 in this step is gone before
    // Update copies the list to its widget.
    for (T& entry : entries) {
        entry.secondsLeft -= dt;
    }
    std::erase_if(entries, [](const T& entry) { return entry.secondsLeft <= 0.0f; });
}

}  // namespace

HUDScreen::HUDScreen() : Screen(kHudScreenId) {}

HUDScreen::~HUDScreen() = default;

void HUDScreen::Draw(ui::DrawList& list) {
    // The banner is large text across the middle of the canvas: under a
    // see-through menu it runs through the menu's own lines. It stays set and
    // shows again (if its time has not run out) once the menu is gone.
    const bool hideBanner = covered && bannerText != nullptr && bannerText->visibility == Visibility::Visible;
    if (hideBanner) {
        bannerText->visibility = Visibility::Hidden;
    }
    Screen::Draw(list);
    // Restores only what was hidden above, so a banner that was already hidden stays hidden.
    // Update and ShowBanner therefore never see the temporary state.
    if (hideBanner) {
        bannerText->visibility = Visibility::Visible;
    }
}

// Builds every widget at fixed positions on a 1920 x 1080 canvas and keeps raw pointers to those
// that are updated later. Health, mana, ammo, heading, player position and map range are copied in
// here, and Update does not copy them again, so the fields must hold their starting values before
// this runs.
void HUDScreen::BuildWidgetTree() {
    auto tree = std::make_unique<ui::Panel>("HUDRoot");
    ui::Panel& r = *tree;
    r.rect = {0.0f, 0.0f, 1920.0f, 1080.0f};

    healthPanel = r.Add<ui::Panel>("HealthPanel");
    healthPanel->rect = {20.0f, 20.0f, 300.0f, 40.0f};
    healthPanel->backgroundColor = {0.0f, 0.0f, 0.0f, 0.5f};
    healthPanel->padding = ui::UniformEdges(5.0f);
    healthBar = healthPanel->Add<ui::ProgressBar>("HealthBar");
    healthBar->value = std::clamp(health, 0.0f, 1.0f);
    healthBar->fillColor = {0.3f, 0.85f, 0.4f, 1.0f};
    healthBar->backgroundColor = {0.05f, 0.16f, 0.07f, 1.0f};

    manaPanel = r.Add<ui::Panel>("ManaPanel");
    manaPanel->rect = {20.0f, 65.0f, 300.0f, 30.0f};
    manaPanel->backgroundColor = {0.0f, 0.0f, 0.0f, 0.5f};
    manaPanel->padding = {4.0f, 5.0f, 4.0f, 5.0f};
    manaBar = manaPanel->Add<ui::ProgressBar>("ManaBar");
    manaBar->value = std::clamp(mana, 0.0f, 1.0f);
    manaBar->fillColor = {0.3f, 0.7f, 1.0f, 1.0f};
    manaBar->backgroundColor = {0.02f, 0.08f, 0.2f, 1.0f};

    // The score keeps its value and label across visits, so its text is built from them.
    goldText = AddLabel(r, "GoldText", {20.0f, 100.0f, 200.0f, 25.0f}, scoreLabel + ": " + std::to_string(score), 20.0f,
                        {1.0f, 0.85f, 0.2f, 1.0f});
    cooldownText = AddLabel(r, "CooldownText", {20.0f, 128.0f, 400.0f, 20.0f}, "", 16.0f, {0.8f, 0.8f, 0.8f, 1.0f});
    // The lines the game writes over the scene get a shaded band, so they
    // read over a bright floor or sky.
    cooldownText->backing = kTextBacking;
    ammoText = AddLabel(r, "AmmoText", {1700.0f, 1020.0f, 200.0f, 40.0f}, "Ammo: " + std::to_string(ammo), 24.0f,
                        kWhite);

    minimap = r.Add<HUDMinimap>("MinimapPanel");
    minimap->rect = {1670.0f, 20.0f, 230.0f, 230.0f};
    minimap->backgroundColor = {0.07f, 0.09f, 0.12f, 0.85f};
    minimap->ringColor = {0.55f, 0.6f, 0.75f, 1.0f};
    minimap->ringThickness = 1.5f;
    minimap->heading = heading;
    minimap->playerX = playerX;
    minimap->playerZ = playerZ;
    // The minimap divides by its range, so a range of 0 or less is raised to 1.
    minimap->range = std::max(minimapRange, 1.0f);

    killfeed = r.Add<HUDListPanel>("Killfeed");
    killfeed->rect = {1620.0f, 262.0f, 280.0f, 170.0f};

    squadStatus = r.Add<HUDSquadStatus>("SquadStatus");
    squadStatus->rect = {20.0f, 160.0f, 250.0f, 180.0f};
    squadStatus->shown = squadShown;

    crosshair = AddLabel(r, "Crosshair", {950.0f, 530.0f, 20.0f, 20.0f}, "+", 32.0f, kWhite);
    bannerText = AddLabel(r, "BannerText", {160.0f, 330.0f, 1600.0f, 80.0f}, "", 64.0f, {1.0f, 0.95f, 0.8f, 1.0f},
                          Visibility::Hidden, true);
    notificationText = AddLabel(r, "NotificationText", {660.0f, 900.0f, 600.0f, 30.0f}, "", 20.0f,
                                {1.0f, 0.9f, 0.3f, 1.0f}, Visibility::Hidden);
    notificationText->backing = kTextBacking;

    dialoguePanel = r.Add<ui::Panel>("DialoguePanel");
    dialoguePanel->rect = {360.0f, 800.0f, 1200.0f, 200.0f};
    dialoguePanel->backgroundColor = {0.05f, 0.05f, 0.1f, 0.85f};
    dialoguePanel->borderColor = {0.4f, 0.4f, 0.6f, 1.0f};
    dialoguePanel->borderThickness = 2.0f;
    dialoguePanel->visibility = Visibility::Hidden;
    dialogueSpeaker =
        AddLabel(*dialoguePanel, "DialogueSpeaker", {15.0f, 10.0f, 400.0f, 28.0f}, "", 22.0f, {0.9f, 0.8f, 0.3f, 1.0f});
    dialogueBody = AddLabel(*dialoguePanel, "DialogueBody", {15.0f, 45.0f, 1170.0f, 80.0f}, "", 18.0f, kWhite);
    dialogueChoices =
        AddLabel(*dialoguePanel, "DialogueChoices", {15.0f, 140.0f, 1170.0f, 50.0f}, "", 16.0f, {0.6f, 0.9f, 1.0f, 1.0f});

    // The status text keeps across visits as well.
    objectiveText = AddLabel(r, "ObjectiveText", {360.0f, 20.0f, 1200.0f, 30.0f}, "", 20.0f, {0.9f, 0.85f, 0.5f, 1.0f},
                             Visibility::Hidden, true);
    objectiveText->backing = kTextBacking;
    compassStrip = r.Add<HUDCompassStrip>("CompassStrip");
    compassStrip->rect = {810.0f, 55.0f, 300.0f, 22.0f};
    compassStrip->heading = heading;
    compassText = AddLabel(r, "CompassText", {910.0f, 78.0f, 100.0f, 18.0f}, "", 13.0f, {0.7f, 0.7f, 0.8f, 1.0f},
                           Visibility::Hidden);
    interactionPrompt = AddLabel(r, "InteractionPrompt", {760.0f, 860.0f, 400.0f, 30.0f}, "", 22.0f,
                                 {1.0f, 1.0f, 1.0f, 0.9f}, Visibility::Hidden);
    damageOverlay = r.Add<HUDDamageOverlay>("DamageOverlay");
    damageOverlay->rect = {0.0f, 0.0f, 1920.0f, 1080.0f};
    damageIndicatorText = AddLabel(r, "DamageIndicator", {920.0f, 480.0f, 80.0f, 40.0f}, "", 36.0f,
                                   {1.0f, 0.1f, 0.1f, 0.9f}, Visibility::Hidden);
    screenFlash = r.Add<HUDScreenFlash>("ScreenFlash");
    screenFlash->rect = {0.0f, 0.0f, 1920.0f, 1080.0f};

    // Moving the unique_ptr hands over ownership without moving the widgets, so the pointers taken
    // above stay valid.
    root = std::move(tree);
}

// Every pointer here refers into the tree owned by root. The setters and Update use null to tell
// that there is no tree, so a widget pointer added to the class has to be reset here too.
void HUDScreen::ClearWidgetReferences() {
    healthPanel = manaPanel = dialoguePanel = nullptr;
    healthBar = manaBar = nullptr;
    goldText = cooldownText = ammoText = crosshair = bannerText = notificationText = nullptr;
    dialogueSpeaker = dialogueBody = dialogueChoices = objectiveText = compassText = nullptr;
    interactionPrompt = damageIndicatorText = nullptr;
    minimap = nullptr;
    killfeed = nullptr;
    squadStatus = nullptr;
    compassStrip = nullptr;
    damageOverlay = nullptr;
    screenFlash = nullptr;
}

// The resets come before BuildWidgetTree because it reads health and ammo. Score, mana, status
// text and the hidden-element mask are left alone and carry over from the previous visit.
void HUDScreen::OnEnter() {
    state = kScreenActive;
    ammo = 0;
    health = 1.0f;
    notifications.clear();
    messages.clear();
    squad.clear();
    flashTimer = 0.0f;
    BuildWidgetTree();
    for (std::size_t i = 0; i < kHudElementNames.size(); ++i) {
        // A mask of 0x50 has bits 4 and 6 set and hides the minimap and the crosshair. The lookup
        // cannot give null here, since the tree has just been built and there are seven names for
        // indices 0 to 6.
        if ((hiddenElements >> i) & 1u) {
            GetElementWidget(static_cast<std::int32_t>(i))->visibility = Visibility::Hidden;
        }
    }
    // Passes the member to its own setter: the self-assignment leaves the string as it is, and the
    // call fills the new label.
    SetStatusText(statusText);
    core::Log(core::LogLevel::Info, "App", "HUDScreen: entered");
}

void HUDScreen::OnExit() {
    state = kScreenInactive;
    // The pointers are cleared before the tree is destroyed, so none of them is left dangling.
    ClearWidgetReferences();
    root.reset();
    core::Log(core::LogLevel::Info, "App", "HUDScreen: exited");
}

void HUDScreen::SetScore(std::int32_t value) {
    score = value;
    if (goldText != nullptr) {
        goldText->text = scoreLabel + ": " + std::to_string(score);
    }
}

void HUDScreen::ShowBanner(const std::string& text, float seconds) {
    if (bannerText != nullptr) {
        bannerText->text = text;
        bannerText->visibility = text.empty() ? Visibility::Hidden : Visibility::Visible;
    }
    // Update counts down only timers above 0, so -1 leaves the banner up until the next call. A
    // new banner also replaces the time left of the previous one.
    bannerTimer = seconds > 0.0f ? seconds : -1.0f;
}

bool HUDScreen::SetElementVisible(std::string_view name, bool visible) {
    const auto it = std::find(kHudElementNames.begin(), kHudElementNames.end(), name);
    if (it == kHudElementNames.end()) {
        return false;
    }
    const auto index = static_cast<std::int32_t>(it - kHudElementNames.begin());
    // The position in the name list is the bit number: "score" is at index 2, so its bit is 4. The
    // mask is updated even without a tree, and OnEnter applies it when one is built.
    const auto bit = static_cast<std::uint8_t>(1u << index);
    hiddenElements = visible ? static_cast<std::uint8_t>(hiddenElements & ~bit) : static_cast<std::uint8_t>(hiddenElements | bit);
    if (ui::Widget* widget = GetElementWidget(index)) {
        widget->visibility = visible ? Visibility::Visible : Visibility::Hidden;
    }
    return true;
}

// The cases must follow the order of kHudElementNames, because the index doubles as the mask bit;
// a reordered name would hide the wrong widget.
ui::Widget* HUDScreen::GetElementWidget(std::int32_t index) const {
    switch (index) {
        case 0: return healthPanel;
        case 1: return manaPanel;
        case 2: return goldText;
        case 3: return ammoText;
        case 4: return minimap;
        case 5: return compassStrip;
        case 6: return crosshair;
        default: return nullptr;
    }
}

void HUDScreen::SetStatusText(const std::string& text) {
    statusText = text;
    if (objectiveText == nullptr) {
        return;
    }
    if (text.empty()) {
        objectiveText->text.clear();
        objectiveText->visibility = Visibility::Hidden;
    } else {
        objectiveText->text = "[ " + text + " ]";
        objectiveText->visibility = Visibility::Visible;
    }
}

void HUDScreen::AddMessage(const std::string& text, const glm::vec4& color) {
    messages.push_back({text, color, kMessageSeconds});
    if (messages.size() > kMaxMessages) {
        // New lines go to the back, so the surplus is cut from the front: with 7 messages, the
        // oldest one goes.
        messages.erase(messages.begin(), messages.end() - kMaxMessages);
    }
}

// Each timed list is counted down first and then copied to its widget, which holds no timing of
// its own. The countdowns also run without a tree, where the copying is skipped.
void HUDScreen::Update(double dtSeconds) {
    const auto dt = static_cast<float>(dtSeconds);

    CountDown(notifications, dt);
    if (notificationText != nullptr) {
        if (!notifications.empty()) {
            // Only the newest notification is shown. An older one with more time left appears
            // again once the newer one has expired.
            notificationText->text = notifications.back().text;
            notificationText->visibility = Visibility::Visible;
        } else {
            notificationText->text.clear();
            notificationText->visibility = Visibility::Hidden;
        }
    }

    if (bannerTimer > 0.0f) {
        bannerTimer -= dt;
        // The label is hidden only in the step where the timer crosses 0; later steps skip the
        // block, because the timer is no longer positive.
        if (bannerTimer <= 0.0f && bannerText != nullptr) {
            bannerText->visibility = Visibility::Hidden;
        }
    }

    CountDown(damageIndicators, dt);
    if (damageOverlay != nullptr) {
        damageOverlay->indicators.clear();
        for (const HUDDamageIndicator& d : damageIndicators) {
            // An indicator is opaque until its last 0.4 seconds and then fades linearly: 0.3
            // seconds left gives an alpha of 0.75.
            damageOverlay->indicators.push_back({d.angle, std::clamp(d.secondsLeft / kDamageFadeSeconds, 0.0f, 1.0f)});
        }
    }

    CountDown(messages, dt);
    if (killfeed != nullptr) {
        killfeed->Clear();
        // Messages are stored oldest first, so walking backwards puts the newest in the top row.
        // With 0.75 seconds left, a line's fade is 0.75 / 1.5 = 0.5.
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            const float fade = it->secondsLeft < kMessageFadeSeconds ? it->secondsLeft / kMessageFadeSeconds : 1.0f;
            killfeed->entries.push_back({it->text, it->color, std::clamp(fade, 0.0f, 1.0f)});
        }
    }

    if (flashTimer > 0.0f) {
        flashTimer = std::max(0.0f, flashTimer - dt);
    }
    if (screenFlash != nullptr) {
        // Testing the duration first keeps the division below from dividing by 0. The square root
        // holds the flash bright for longer: with a quarter of the time left, it is still at half
        // of flashMaxAlpha.
        const bool flashing = flashTimer > 0.0f && flashDuration > 0.0f;
        screenFlash->alpha =
            flashing ? std::sqrt(std::clamp(flashTimer / flashDuration, 0.0f, 1.0f)) * flashMaxAlpha : 0.0f;
        screenFlash->color = flashColor;
        screenFlash->intensity = 1.0f;
    }

    if (squadStatus != nullptr) {
        squadStatus->shown = squadShown;
        // The widget gets its own copy, so forcing the alpha to 1 for display leaves the colours
        // in squad unchanged.
        squadStatus->entries = squad;
        for (SquadStatusEntry& entry : squadStatus->entries) {
            entry.color.a = 1.0f;
        }
    }
}

}  // namespace kavo::screens
