#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ui/screens/screen.h"

namespace kavo::ui {
class Button;
class Label;
class Panel;
class StackPanel;
}  // namespace kavo::ui

namespace kavo::screens {

/// One row of the save/load list.
struct SaveLoadSlot {
    bool used = false;  // the slot holds a save
    std::string label;
    std::string time;  // shown as given
    std::string playTime;
    std::string scene;
};

/// Whether the screen saves or loads.
enum class SaveLoadMode : std::uint8_t { Save = 0, Load = 1 };

/// The save and load screen (screen 9): a list of slots, an action button
/// (Save or Load), Delete and Back. It knows nothing of save files: its owner
/// installs a slot provider and the save, load, delete and back actions. A
/// press on a row selects that slot.
class SaveLoadScreen : public Screen {
public:
    /// Rows shown when no provider gives any.
    static constexpr std::uint32_t kDefaultSlotCount = 8;

    SaveLoadScreen();
    ~SaveLoadScreen() override;

    void OnEnter() override;
    void OnExit() override;
    /// Escape runs Back; a press of the left button on a button runs it, on
    /// a row selects its slot. Consumes all input.
    [[nodiscard]] bool HandleInput(const ScreenInput& input) override;

    void SetSlotProvider(std::function<std::vector<SaveLoadSlot>()> provider) { m_slotProvider = std::move(provider); }
    /// The save, load and delete actions return what went wrong: empty when
    /// they succeeded, otherwise a text the screen shows under its title
    /// until it is left or the next action succeeds.
    using SlotAction = std::function<std::string(std::int32_t slot)>;
    void SetOnSave(SlotAction action) { m_onSave = std::move(action); }
    void SetOnLoad(SlotAction action) { m_onLoad = std::move(action); }
    void SetOnDelete(SlotAction action) { m_onDelete = std::move(action); }
    void SetOnBack(std::function<void()> action) { m_onBack = std::move(action); }
    /// Asked before the Save or Load button acts: an empty text lets it act;
    /// any other text refuses, and the screen shows that text under its title
    /// until it is left.
    void SetActionGate(std::function<std::string(SaveLoadMode)> gate) { m_actionGate = std::move(gate); }

    /// Builds the widget tree from the slots and replaces the root.
    void BuildWidgetTree();
    /// Selects a slot (-1: none) and rebuilds the tree to show it.
    void SelectSlot(std::int32_t slot);
    /// The buttons' steps.
    void PressBack();
    void PressDelete();
    void PressAction();

    [[nodiscard]] const std::vector<SaveLoadSlot>& GetSlots() const { return m_slots; }
    [[nodiscard]] std::int32_t GetSelectedSlot() const { return m_selected; }
    [[nodiscard]] ui::Label* GetTitle() const { return m_title; }
    [[nodiscard]] ui::Button* GetActionButton() const { return m_actionButton; }
    /// The refusal or failure shown under the title; null when there is none.
    [[nodiscard]] ui::Label* GetNotice() const { return m_notice; }

    SaveLoadMode mode = SaveLoadMode::Load;

private:
    void RefreshSlots();
    void ClearWidgetReferences();
    void ShowNotice(std::string text, bool rebuild);

    SlotAction m_onLoad;
    SlotAction m_onSave;
    SlotAction m_onDelete;
    std::function<std::vector<SaveLoadSlot>()> m_slotProvider;
    std::function<void()> m_onBack;
    std::function<std::string(SaveLoadMode)> m_actionGate;
    std::string m_noticeText;  // the last refusal or failure, until the screen is left
    std::vector<SaveLoadSlot> m_slots;
    std::int32_t m_selected = -1;

    ui::Panel* m_background = nullptr;
    ui::Label* m_title = nullptr;
    ui::Label* m_notice = nullptr;
    ui::StackPanel* m_slotList = nullptr;
    ui::Button* m_actionButton = nullptr;
    ui::Button* m_deleteButton = nullptr;
    ui::Button* m_backButton = nullptr;
    std::vector<ui::Panel*> m_slotPanels;  // by slot index
};

}  // namespace kavo::screens
