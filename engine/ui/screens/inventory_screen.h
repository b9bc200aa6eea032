#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ui/screens/screen.h"

namespace kavo::ui {
class Button;
class DragGhostLabel;
class Label;
class Panel;
class StackPanel;
}  // namespace kavo::ui

namespace kavo::screens {

/// Slots an inventory record holds (4 rows of 8 on screen).
inline constexpr std::uint32_t kInventorySlots = 32;

/// One inventory slot; item 0 is an empty slot.
struct InventorySlot {
    std::uint32_t itemId = 0;
    std::uint32_t count = 0;
    std::uint32_t extra = 0;  // the owner's; moves with the slot
};

/// An inventory as its owner keeps it. Slots at or above slotCount are shown
/// empty and never swapped.
struct InventoryData {
    std::array<InventorySlot, kInventorySlots> slots{};
    std::uint32_t slotCount = 0;
};

/// One catalogue entry.
struct InventoryItemDef {
    std::int32_t id = 0;
    std::string name;
    std::string description;
    std::string category;  // "Weapon", "Consumable", "Material" or any other
    float weight = 0.0f;
    std::uint32_t value = 0;
};

/// The inventory screen (screen 10): a 4 x 8 grid of slots beside a detail
/// panel for the selected one; dragging an item onto another slot swaps the
/// two. It does not own the inventory: its owner points it at the records
/// and the catalogue and installs the close, use and drop actions.
class InventoryScreen : public Screen {
public:
    InventoryScreen();
    ~InventoryScreen() override;

    void OnEnter() override;
    void OnExit() override;
    /// Shows the selected slot in the detail panel.
    void Update(double dt) override;
    /// Escape or I closes (ending a drag); a press on a button runs it, on a
    /// cell selects it and starts a drag of its item; the release over
    /// another cell swaps the two. Consumes all input.
    [[nodiscard]] bool HandleInput(const ScreenInput& input) override;

    /// Builds the tree, then the grid, and replaces the root.
    void BuildWidgetTree();
    /// Rebuilds the 32 cells from the current data.
    void RebuildGrid();
    /// The lowest slot whose cell contains the canvas point (edges
    /// inclusive), -1 when none.
    [[nodiscard]] std::int32_t SlotAt(float x, float y) const;
    /// Shows the dragged item's name and count beside the pointer, or hides
    /// the ghost when nothing is dragged.
    void UpdateDragGhost();

    /// The buttons' steps.
    void PressClose();
    void PressUse();
    void PressDrop();

    void SetOnClose(std::function<void()> action) { m_onClose = std::move(action); }
    void SetOnUse(std::function<void(std::int32_t)> action) { m_onUse = std::move(action); }
    void SetOnDrop(std::function<void(std::int32_t)> action) { m_onDrop = std::move(action); }

    [[nodiscard]] std::int32_t GetSelectedSlot() const { return m_selected; }
    [[nodiscard]] std::int32_t GetDragSource() const { return m_dragSource; }
    [[nodiscard]] ui::Panel* GetCell(std::uint32_t slot) const { return slot < kInventorySlots ? m_cells[slot] : nullptr; }
    [[nodiscard]] ui::Label* GetItemName() const { return m_itemName; }
    [[nodiscard]] ui::Label* GetItemDescription() const { return m_itemDesc; }
    [[nodiscard]] ui::DragGhostLabel* GetDragGhost() const { return m_ghost; }

    const InventoryData* shown = nullptr;  // may be null
    InventoryData* modified = nullptr;     // swaps act here; normally the same record
    std::vector<InventoryItemDef> catalogue;

private:
    [[nodiscard]] const InventoryItemDef* FindItem(std::uint32_t id) const;
    [[nodiscard]] const InventorySlot* ShownItemSlot(std::int32_t slot) const;
    void ClearWidgetReferences();

    std::function<void()> m_onClose;
    std::function<void(std::int32_t)> m_onUse;
    std::function<void(std::int32_t)> m_onDrop;
    std::int32_t m_selected = -1;
    std::int32_t m_dragSource = -1;
    bool m_held = false;
    float m_pointerX = 0.0f;
    float m_pointerY = 0.0f;

    ui::Panel* m_background = nullptr;
    ui::Label* m_title = nullptr;
    ui::StackPanel* m_grid = nullptr;
    ui::Panel* m_detailPanel = nullptr;
    ui::Label* m_itemName = nullptr;
    ui::Label* m_itemDesc = nullptr;
    ui::Button* m_useButton = nullptr;
    ui::Button* m_dropButton = nullptr;
    ui::Button* m_closeButton = nullptr;
    std::array<ui::Panel*, kInventorySlots> m_cells{};
    ui::DragGhostLabel* m_ghost = nullptr;
};

}  // namespace kavo::screens
