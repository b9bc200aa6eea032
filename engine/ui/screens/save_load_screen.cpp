/*
 * Shows a list of save slots with an action, a delete and a back button, and leaves the real work
 * to callbacks set by its owner. HandleInput turns a press into a button click or a slot
 * selection; the save, load and delete callbacks return a text that becomes the notice. Changes
 * are shown by building the whole widget tree anew from m_slots, m_selected and m_noticeText, so a
 * widget pointer holds only until the next rebuild or OnExit. While root is null, selection and
 * notice changes are stored without building anything.
 */
#include "engine/ui/screens/save_load_screen.h"

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/ui/screens/screen_input.h"
#include "engine/ui/screens/screen_widgets.h"
#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/panel.h"
#include "engine/ui/widgets/stack_panel.h"

namespace kavo::screens {
namespace {

constexpr float kTitleHeight = 48.0f;
constexpr float kNoticeHeight = 28.0f;
constexpr float kButtonRowHeight = 56.0f;

}  // namespace

using core::Log;
using core::LogLevel;

SaveLoadScreen::SaveLoadScreen() : Screen(kSaveLoadScreenId) {}

SaveLoadScreen::~SaveLoadScreen() = default;

// Without a provider the current list stays as it is. m_selected is not adjusted to a new list
// size, which is why the button steps check its range themselves.
void SaveLoadScreen::RefreshSlots() {
    if (m_slotProvider) {
        m_slots = m_slotProvider();
    }
}

void SaveLoadScreen::OnEnter() {
    state = kScreenActive;
    m_selected = -1;
    m_noticeText.clear();
    RefreshSlots();
    if (m_slots.empty()) {
        // Labels count from 1 while slot indices count from 0: the row "Slot 1" is index 0, and 0
        // is what the callbacks receive for it.
        for (std::uint32_t i = 1; i <= kDefaultSlotCount; ++i) {
            m_slots.push_back({false, fmt::format("Slot {}", i), "", "", ""});
        }
    }
    BuildWidgetTree();
    Log(LogLevel::Info, "App", "SaveLoadScreen: entered (mode={})", mode == SaveLoadMode::Save ? "Save" : "Load");
}

// These pointers do not own their widgets; root does. Emptying m_slotPanels also matters for the
// next build, which appends to it and relies on position i being slot i.
void SaveLoadScreen::ClearWidgetReferences() {
    m_background = nullptr;
    m_title = nullptr;
    m_notice = nullptr;
    m_slotList = nullptr;
    m_actionButton = nullptr;
    m_deleteButton = nullptr;
    m_backButton = nullptr;
    m_slotPanels.clear();
}

// Slots, selection and notice text outlive the visit; OnEnter resets the last two. The null root
// tells a callback's caller that the screen was left, so nothing is rebuilt for it.
void SaveLoadScreen::OnExit() {
    state = kScreenInactive;
    ClearWidgetReferences();
    root.reset();
    Log(LogLevel::Info, "App", "SaveLoadScreen: exited");
}

void SaveLoadScreen::BuildWidgetTree() {
    ClearWidgetReferences();
    const glm::vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
    auto background = std::make_unique<ui::Panel>("SaveLoadBG");
    background->backgroundColor = {0.05f, 0.05f, 0.08f, 0.95f};
    background->padding = {60.0f, 200.0f, 60.0f, 200.0f};
    auto* card = background->Add<ui::Panel>("SaveLoadCard");
    card->backgroundColor = {0.1f, 0.1f, 0.14f, 1.0f};
    card->borderColor = {0.35f, 0.35f, 0.5f, 1.0f};
    card->borderThickness = 1.0f;
    card->padding = ui::UniformEdges(30.0f);
    auto* box = card->Add<ui::StackPanel>("SaveLoadVBox", true);
    box->spacing = 15.0f;
    const bool saving = mode == SaveLoadMode::Save;
    m_title = AddStyledLabel(*box, "SaveLoadTitle", saving ? "SAVE GAME" : "LOAD GAME", 36.0f, white);
    // The title, the notice and the buttons keep their own heights; the slots
    // share the rest, so every slot row is tall enough for its text.
    m_title->stackLength = kTitleHeight;
    // The label exists only when there is a text, so m_notice stays null otherwise and the slot
    // list gets that space.
    if (!m_noticeText.empty()) {
        m_notice = AddStyledLabel(*box, "SaveLoadNotice", m_noticeText, 20.0f, {1.0f, 0.55f, 0.4f, 1.0f});
        m_notice->stackLength = kNoticeHeight;
    }
    m_slotList = box->Add<ui::StackPanel>("SlotList", true);
    m_slotList->spacing = 6.0f;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const SaveLoadSlot& slot = m_slots[i];
        auto* panel = m_slotList->Add<ui::Panel>(fmt::format("Slot{}", i));
        // A selection of -1, or one past the end after the list shrank, equals no index here, so
        // no row is highlighted.
        panel->backgroundColor = static_cast<std::int32_t>(i) == m_selected ? glm::vec4(0.2f, 0.25f, 0.4f, 1.0f)
                                                                            : glm::vec4(0.12f, 0.12f, 0.16f, 1.0f);
        panel->borderColor = {0.3f, 0.3f, 0.4f, 0.5f};
        panel->borderThickness = 1.0f;
        panel->padding = ui::UniformEdges(12.0f);
        auto* row = panel->Add<ui::StackPanel>(fmt::format("SlotRow{}", i), false);
        row->spacing = 20.0f;
        AddStyledLabel(*row, "SlotLabel", slot.label, 20.0f, white);
        if (slot.used) {
            AddStyledLabel(*row, "SlotScene", slot.scene, 16.0f, {0.7f, 0.8f, 0.9f, 1.0f});
            AddStyledLabel(*row, "SlotTime", slot.time, 14.0f, {0.5f, 0.5f, 0.6f, 1.0f});
            AddStyledLabel(*row, "SlotPlayTime", slot.playTime, 14.0f, {0.5f, 0.5f, 0.6f, 1.0f});
        } else {
            AddStyledLabel(*row, "SlotEmpty", "(empty)", 16.0f, {0.4f, 0.4f, 0.45f, 1.0f});
        }
        // Appended in the order of m_slots, since HandleInput takes the position in this vector as
        // the slot index.
        m_slotPanels.push_back(panel);
    }
    auto* buttons = box->Add<ui::StackPanel>("ButtonRow", false);
    buttons->spacing = 15.0f;
    // This is the row's height within the vertical box, not a length along its own horizontal
    // direction.
    buttons->stackLength = kButtonRowHeight;
    m_actionButton = buttons->Add<ui::Button>("ActionButton", saving ? "Save" : "Load");
    // Capturing this is enough: the buttons belong to root, which belongs to this screen, so they
    // cannot outlive it.
    m_actionButton->SetOnClick([this] { PressAction(); });
    m_deleteButton = buttons->Add<ui::Button>("DeleteButton", "Delete");
    m_deleteButton->SetOnClick([this] { PressDelete(); });
    m_backButton = buttons->Add<ui::Button>("BackButton", "Back");
    m_backButton->SetOnClick([this] { PressBack(); });
    // Taken before the move, which leaves the local pointer empty. The assignment to root then
    // destroys the previous tree.
    m_background = background.get();
    root = std::move(background);
}

// Stores any value unchecked; PressAction and PressDelete ignore one that is out of range.
void SaveLoadScreen::SelectSlot(std::int32_t slot) {
    m_selected = slot;
    if (root) {
        BuildWidgetTree();
    }
}

void SaveLoadScreen::PressBack() {
    Log(LogLevel::Info, "App", "SaveLoad: back");
    if (m_onBack) {
        // The copy keeps the callable alive while it runs, even if it installs another back
        // action. Nothing of the screen is used after the call.
        const std::function<void()> action = m_onBack;
        action();
    }
}

// Shows the text under the title (an empty text removes the notice); the
// tree is rebuilt when the notice changes or `rebuild` asks for it.
void SaveLoadScreen::ShowNotice(std::string text, bool rebuild) {
    if (!text.empty()) {
        Log(LogLevel::Info, "App", "SaveLoad: {}", text);
    }
    // The comparison must come before the move below. Pressing twice with the same refusal
    // therefore rebuilds the tree the first time only.
    rebuild = rebuild || text != m_noticeText;
    m_noticeText = std::move(text);
    if (rebuild && root) {
        BuildWidgetTree();
    }
}

void SaveLoadScreen::PressDelete() {
    // The range is tested before the slot is read, so -1 never becomes an index. An unused slot
    // ends here too, leaving the current notice in place.
    if (m_selected < 0 || m_selected >= static_cast<std::int32_t>(m_slots.size()) || !m_slots[m_selected].used) {
        return;
    }
    const std::int32_t slot = m_selected;
    Log(LogLevel::Info, "App", "SaveLoad: deleting slot {}", slot);
    std::string failure;
    if (m_onDelete) {
        failure = m_onDelete(slot);
    }
    // The provider is asked even after a failure, so the rows follow what it reports. Without one,
    // the entry is emptied here, but only when no failure was returned; its label stays, so the
    // row keeps its name.
    if (m_slotProvider) {
        RefreshSlots();
    } else if (failure.empty() && slot < static_cast<std::int32_t>(m_slots.size())) {
        SaveLoadSlot& entry = m_slots[static_cast<std::size_t>(slot)];
        entry.used = false;
        entry.scene.clear();
        entry.time.clear();
        entry.playTime.clear();
    }
    // Dropping the selection makes a second press on Delete do nothing until a row is chosen
    // again. The rebuild is forced because rows and highlight can change while the notice does
    // not.
    m_selected = -1;
    ShowNotice(std::move(failure), true);
}

void SaveLoadScreen::PressAction() {
    // Unlike in PressDelete, an unused slot passes, because saving may fill it; the load branch
    // tests for that itself.
    if (m_selected < 0 || m_selected >= static_cast<std::int32_t>(m_slots.size())) {
        return;
    }
    const std::int32_t slot = m_selected;
    // The gate's refusal, else what the action reports; either replaces the
    // notice shown before, and nothing to report clears it.
    std::string notice = m_actionGate ? m_actionGate(mode) : std::string();
    // Becomes true only when saving fetched a new list; after a load or a refusal, the tree is
    // rebuilt only if the notice differs.
    bool slotsChanged = false;
    if (notice.empty() && mode == SaveLoadMode::Save) {
        Log(LogLevel::Info, "App", "SaveLoad: saving to slot {}", slot);
        if (m_onSave) {
            notice = m_onSave(slot);
        }
        if (m_slotProvider) {
            RefreshSlots();
            slotsChanged = true;
        }
    } else if (notice.empty() && m_slots[static_cast<std::size_t>(slot)].used) {
        Log(LogLevel::Info, "App", "SaveLoad: loading from slot {}", slot);
        if (m_onLoad) {
            notice = m_onLoad(slot);
        }
    }
    // Runs after the callbacks, so they may take the screen off the stack but must not destroy it.
    // Loading an unused slot also gets here, with an empty text that clears an older notice.
    ShowNotice(std::move(notice), slotsChanged);
}

bool SaveLoadScreen::HandleInput(const ScreenInput& in) {
    if (in.KeyPressed(core::KeyCode::Escape)) {
        PressBack();
        return true;
    }
    // Escape is handled above, so it works even without a tree. Other input is still reported as
    // consumed.
    if (!root || !in.MousePressed(core::MouseButton::Left)) {
        return true;
    }
    const glm::vec2 p = in.Pointer();
    // Return at once after a click: it may have replaced the tree or left the screen.
    if (ClickButtonAt(root.get(), p, {m_backButton, m_actionButton, m_deleteButton})) {
        return true;
    }
    const ui::Widget* hit = ui::HitTestWidgets(root.get(), p.x, p.y);
    // The hit may be a widget inside a row, so climb its parents: from a label to the row's stack
    // panel, then to the slot panel that is in m_slotPanels.
    for (const ui::Widget* w = hit; w != nullptr; w = w->parent) {
        for (std::size_t i = 0; i < m_slotPanels.size(); ++i) {
            if (w == m_slotPanels[i]) {
                // SelectSlot rebuilds the tree and refills m_slotPanels, so neither w nor the loop
                // may be used afterwards.
                SelectSlot(static_cast<std::int32_t>(i));
                return true;
            }
        }
    }
    return true;
}

}  // namespace kavo::screens
