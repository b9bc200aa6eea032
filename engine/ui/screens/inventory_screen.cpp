/*
 * Shows an inventory as a grid of slots with a detail panel, and lets the pointer select, drag and
 * swap items. Contents are read through shown and looked up by item id in catalogue, while a
 * finished drag writes to modified. OnEnter builds the tree, HandleInput changes the selection and
 * drag state, and Update refreshes the detail text. Use, drop and close are passed on to
 * callbacks. The widget pointers are valid only between OnEnter and OnExit.
 */
#include "engine/ui/screens/inventory_screen.h"

#include <fmt/format.h>

#include <utility>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/log.h"
#include "engine/ui/screens/screen_input.h"
#include "engine/ui/screens/screen_widgets.h"
#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/drag_ghost_label.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/panel.h"
#include "engine/ui/widgets/stack_panel.h"

namespace kavo::screens {
namespace {

using core::Log;
using core::LogLevel;

constexpr std::uint32_t kGridColumns = 8;
// Integer division: a slot count that is not a multiple of 8 would leave the last slots without a
// cell.
constexpr std::uint32_t kGridRows = kInventorySlots / kGridColumns;
constexpr std::size_t kDetailTextLimit = 255;  // bytes
// Fixed heights (and the close button's width) in canvas units; the grid
// and the description share what is left.
constexpr float kTopBarHeight = 48.0f;
constexpr float kCloseWidth = 220.0f;
constexpr float kTitleHeight = 40.0f;
constexpr float kButtonHeight = 52.0f;
// Each row is 90 high with 4 between rows, so four rows would need 360 + 12 = 372. The 4 has to
// match the grid's spacing in BuildWidgetTree.
constexpr float kGridHeight = static_cast<float>(kGridRows) * 90.0f + static_cast<float>(kGridRows - 1) * 4.0f;

ui::Panel* AddFramedPanel(ui::Widget& parent, const char* name) {
    auto* panel = parent.Add<ui::Panel>(name);
    panel->backgroundColor = {0.08f, 0.08f, 0.12f, 0.95f};
    panel->borderColor = {0.3f, 0.3f, 0.45f, 1.0f};
    panel->borderThickness = 1.0f;
    panel->padding = ui::UniformEdges(20.0f);
    return panel;
}

// A null item means the slot is empty or its id is not in the catalogue, and gives plain grey.
// Categories are matched by exact, case-sensitive text; any other one gets the last colour.
glm::vec3 CategoryColor(const InventoryItemDef* item) {
    if (item == nullptr) {
        return {0.3f, 0.3f, 0.3f};
    }
    if (item->category == "Weapon") {
        return {0.5f, 0.2f, 0.2f};
    }
    if (item->category == "Consumable") {
        return {0.2f, 0.5f, 0.2f};
    }
    if (item->category == "Material") {
        return {0.3f, 0.3f, 0.5f};
    }
    return {0.3f, 0.35f, 0.4f};
}

/// Cuts to at most limit bytes without splitting a UTF-8 sequence, so the
/// text stays drawable.
std::string CutToBytes(std::string text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // text[end] is the first byte to be dropped. If it continues a sequence, the cut moves back to
    // that sequence's first byte: with limit 255 and a three-byte character at bytes 254 to 256,
    // the text ends after 254 bytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) {
        --end;
    }
    text.resize(end);
    return text;
}

}  // namespace

InventoryScreen::InventoryScreen() : Screen(kInventoryScreenId) {}

InventoryScreen::~InventoryScreen() = default;

void InventoryScreen::OnEnter() {
    state = kScreenActive;
    // Selection and drag source are reset before the build, because RebuildGrid reads both to
    // choose the cell borders.
    m_selected = -1;
    m_dragSource = -1;
    m_held = false;
    BuildWidgetTree();
    Log(LogLevel::Info, "App", "InventoryScreen: entered");
}

void InventoryScreen::ClearWidgetReferences() {
    m_background = nullptr;
    m_title = nullptr;
    m_grid = nullptr;
    m_detailPanel = nullptr;
    m_itemName = nullptr;
    m_itemDesc = nullptr;
    m_useButton = nullptr;
    m_dropButton = nullptr;
    m_closeButton = nullptr;
    m_cells.fill(nullptr);
    m_ghost = nullptr;
}

// The references are cleared before root is reset, since they point into the tree that is
// destroyed here. The selection is left as it is, and OnEnter resets it.
void InventoryScreen::OnExit() {
    state = kScreenInactive;
    ClearWidgetReferences();
    m_dragSource = -1;
    m_held = false;
    root.reset();
    Log(LogLevel::Info, "App", "InventoryScreen: exited");
}

// Builds the close bar above two side-by-side panels, the grid on the left and the details on the
// right. Widgets given a stackLength keep that size along their stack, and the others share the
// remaining space. The cells are made last by RebuildGrid, which needs m_grid to be set.
void InventoryScreen::BuildWidgetTree() {
    ClearWidgetReferences();
    const glm::vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
    auto background = std::make_unique<ui::Panel>("InventoryBG");
    background->backgroundColor = {0.0f, 0.0f, 0.0f, 0.7f};
    background->padding = {80.0f, 160.0f, 80.0f, 160.0f};
    auto* mainBox = background->Add<ui::StackPanel>("InvMainVBox", true);
    mainBox->spacing = 10.0f;
    // The bar is one button high and the button as wide as a grid cell pair,
    // so it no longer takes half the screen; the panels below share the rest.
    auto* topBar = mainBox->Add<ui::StackPanel>("InvTopBar", false);
    topBar->stackLength = kTopBarHeight;
    m_closeButton = topBar->Add<ui::Button>("InvCloseButton", "Close [ESC]");
    m_closeButton->stackLength = kCloseWidth;
    // The button handlers capture this; the screen owns the tree through root, so the buttons do
    // not outlive it.
    m_closeButton->SetOnClick([this] { PressClose(); });
    auto* hbox = mainBox->Add<ui::StackPanel>("InvHBox", false);
    hbox->spacing = 20.0f;

    ui::Panel* left = AddFramedPanel(*hbox, "InvLeftPanel");
    auto* leftBox = left->Add<ui::StackPanel>("InvLeftVBox", true);
    leftBox->spacing = 10.0f;
    m_title = AddStyledLabel(*leftBox, "InvTitle", "INVENTORY", 28.0f, white);
    m_title->stackLength = kTitleHeight;
    m_grid = leftBox->Add<ui::StackPanel>("InvGrid", true);
    m_grid->spacing = 4.0f;
    // Rows about as tall as a cell is wide, not stretched down the panel.
    m_grid->stackLength = kGridHeight;

    m_detailPanel = AddFramedPanel(*hbox, "InvDetailPanel");
    auto* detailBox = m_detailPanel->Add<ui::StackPanel>("InvDetailVBox", true);
    detailBox->spacing = 12.0f;
    m_itemName = AddStyledLabel(*detailBox, "ItemName", "Select an item", 24.0f, white);
    m_itemName->stackLength = kTitleHeight;
    m_itemDesc = AddStyledLabel(*detailBox, "ItemDesc", "", 14.0f, {0.7f, 0.7f, 0.75f, 1.0f});
    // An empty label without a fixed length takes up part of the free height and so keeps the
    // buttons near the bottom.
    detailBox->Add<ui::Label>("DetailSpacer", "");
    m_useButton = detailBox->Add<ui::Button>("UseItemButton", "Use");
    m_useButton->stackLength = kButtonHeight;
    m_useButton->SetOnClick([this] { PressUse(); });
    m_dropButton = detailBox->Add<ui::Button>("DropItemButton", "Drop");
    m_dropButton->stackLength = kButtonHeight;
    m_dropButton->SetOnClick([this] { PressDrop(); });

    // The ghost hangs directly under the background, outside the stacks, because HandleInput moves
    // its rect with the pointer.
    m_ghost = background->Add<ui::DragGhostLabel>("InvDragGhost", "");
    m_ghost->size = 14.0f;
    m_ghost->color = {1.0f, 0.95f, 0.5f, 1.0f};
    m_ghost->visibility = ui::Visibility::Hidden;
    m_background = background.get();
    root = std::move(background);
    RebuildGrid();
}

const InventoryItemDef* InventoryScreen::FindItem(std::uint32_t id) const {
    for (const InventoryItemDef& item : catalogue) {
        // Negative ids are skipped before the cast, as -1 would turn into 4294967295 and could
        // match a slot's id. If an id occurs twice, the first entry wins.
        if (item.id >= 0 && static_cast<std::uint32_t>(item.id) == id) {
            return &item;
        }
    }
    return nullptr;
}

const InventorySlot* InventoryScreen::ShownItemSlot(std::int32_t slot) const {
    // The sign is tested before the casts, so -1 (nothing selected or dragged) gives null. The
    // index must be below both the inventory's own count and the size of the grid. An item id of 0
    // marks an empty slot.
    if (shown == nullptr || slot < 0 || static_cast<std::uint32_t>(slot) >= shown->slotCount ||
        static_cast<std::uint32_t>(slot) >= kInventorySlots) {
        return nullptr;
    }
    const InventorySlot& entry = shown->slots[static_cast<std::size_t>(slot)];
    return entry.itemId != 0 ? &entry : nullptr;
}

void InventoryScreen::RebuildGrid() {
    if (m_grid == nullptr) {
        return;
    }
    // Clearing the children destroys the old cells, so m_cells must be emptied with them. The new
    // cells cannot be hit by SlotAt until a layout has given them an area.
    m_grid->children.clear();
    m_cells.fill(nullptr);
    for (std::uint32_t r = 0; r < kGridRows; ++r) {
        auto* row = m_grid->Add<ui::StackPanel>(fmt::format("InvRow{}", r), false);
        row->spacing = 4.0f;
        for (std::uint32_t c = 0; c < kGridColumns; ++c) {
            // Slots run row by row: row 2, column 3 is slot 19.
            const std::uint32_t s = r * kGridColumns + c;
            auto* cell = row->Add<ui::Panel>(fmt::format("InvSlot{}", s));
            glm::vec3 color{0.15f, 0.15f, 0.2f};
            std::string text;
            if (const InventorySlot* slot = ShownItemSlot(static_cast<std::int32_t>(s))) {
                const InventoryItemDef* item = FindItem(slot->itemId);
                color = CategoryColor(item);
                if (slot->count > 1) {
                    text = fmt::format("x{}", slot->count);
                } else if (item != nullptr) {
                    text = item->name.substr(0, 3);
                }
            }
            // A pressed item slot is both selected and the drag source; the drag look is tested
            // first and wins.
            const bool dragSource = static_cast<std::int32_t>(s) == m_dragSource;
            cell->backgroundColor = {color, dragSource ? 0.5f : 1.0f};
            if (dragSource) {
                cell->borderColor = {0.5f, 0.85f, 1.0f, 1.0f};
                cell->borderThickness = 2.0f;
            } else if (static_cast<std::int32_t>(s) == m_selected) {
                cell->borderColor = {0.9f, 0.8f, 0.3f, 1.0f};
                cell->borderThickness = 2.0f;
            } else {
                cell->borderColor = {0.25f, 0.25f, 0.3f, 0.5f};
                cell->borderThickness = 1.0f;
            }
            cell->padding = ui::UniformEdges(8.0f);
            if (!text.empty()) {
                AddStyledLabel(*cell, "SlotLbl", std::move(text), 11.0f, {1.0f, 1.0f, 1.0f, 1.0f});
            }
            m_cells[s] = cell;
        }
    }
}

std::int32_t InventoryScreen::SlotAt(float x, float y) const {
    for (std::uint32_t s = 0; s < kInventorySlots; ++s) {
        const ui::Panel* cell = m_cells[s];
        // A cell not laid out yet has no area to be hit in.
        if (cell == nullptr || cell->rect.w <= 0.0f || cell->rect.h <= 0.0f) {
            continue;
        }
        const core::DrawRect& r = cell->rect;
        // The edges count as inside. A point in the gap between cells matches none and gives -1.
        if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h) {
            return static_cast<std::int32_t>(s);
        }
    }
    return -1;
}

void InventoryScreen::UpdateDragGhost() {
    if (m_ghost == nullptr) {
        return;
    }
    // The drag source alone decides what is shown: -1 finds no slot and hides the ghost, so
    // callers change m_dragSource first and then call this. A stack of 5 reads as the item's name
    // followed by " x5".
    if (const InventorySlot* slot = ShownItemSlot(m_dragSource)) {
        const InventoryItemDef* item = FindItem(slot->itemId);
        std::string text = item != nullptr ? item->name : std::string("Item");
        if (slot->count > 1) {
            text += fmt::format(" x{}", slot->count);
        }
        m_ghost->SetText(std::move(text));
        m_ghost->visibility = ui::Visibility::Visible;
    } else {
        m_ghost->SetText("");
        m_ghost->visibility = ui::Visibility::Hidden;
    }
}

// Rewrites the detail text from the selected slot on each call, so a changed count or a swapped
// item shows up without a new click. With nothing selected, the text set by BuildWidgetTree stays.
void InventoryScreen::Update(double /*dt*/) {
    if (shown == nullptr || m_selected < 0 || m_itemName == nullptr || m_itemDesc == nullptr) {
        return;
    }
    if (const InventorySlot* slot = ShownItemSlot(m_selected)) {
        const InventoryItemDef* item = FindItem(slot->itemId);
        // An id that is not in the catalogue leaves the previous detail text in place.
        if (item == nullptr) {
            return;
        }
        m_itemName->SetText(item->name);
        m_itemDesc->SetText(CutToBytes(fmt::format("{}\n{}\nWeight: {:.1f}  Value: {}  x{}", item->category,
                                                   item->description, item->weight, item->value, slot->count),
                                       kDetailTextLimit));
    } else {
        m_itemName->SetText("");
        m_itemDesc->SetText("(empty slot)");
    }
}

void InventoryScreen::PressClose() {
    Log(LogLevel::Info, "App", "Inventory: close");
    if (m_onClose) {
        // Runs a copy, so the callable stays alive even if the action replaces m_onClose while it
        // is running.
        const std::function<void()> action = m_onClose;
        action();
    }
}

void InventoryScreen::PressUse() {
    if (m_selected < 0) {
        return;
    }
    Log(LogLevel::Info, "App", "Inventory: use item in slot {}", m_selected);
    if (m_onUse) {
        // The handler receives a slot index, not an item id. An empty slot can be selected too, so
        // the handler has to expect one.
        m_onUse(m_selected);
    }
}

void InventoryScreen::PressDrop() {
    if (m_selected < 0) {
        return;
    }
    Log(LogLevel::Info, "App", "Inventory: drop item in slot {}", m_selected);
    if (m_onDrop) {
        m_onDrop(m_selected);
    }
}

// Handles the close keys first, then a press, the ghost's movement and finally a release, so a
// press and release in the same call still work as a click. It returns true on every path.
bool InventoryScreen::HandleInput(const ScreenInput& in) {
    if (in.KeyPressed(core::KeyCode::Escape) || in.KeyPressed(core::KeyCode::I)) {
        // Ends the drag without a swap, so closing in the middle of a drag leaves the items where
        // they were.
        m_dragSource = -1;
        UpdateDragGhost();
        if (m_onClose) {
            const std::function<void()> action = m_onClose;  // may take this screen off the stack
            action();
        }
        return true;
    }
    const glm::vec2 p = in.Pointer();
    m_pointerX = p.x;
    m_pointerY = p.y;
    const bool down = in.MouseDown(core::MouseButton::Left);

    if (in.MousePressed(core::MouseButton::Left)) {
        m_held = down;
        // Buttons are tried before the grid. The call returns at once after a click, because the
        // close handler may already have destroyed the tree.
        if (ClickButtonAt(root.get(), p, {m_closeButton, m_useButton, m_dropButton})) {
            return true;
        }
        const std::int32_t s = SlotAt(p.x, p.y);
        if (s >= 0) {
            m_selected = s;
            // An empty slot can be selected, but only one holding an item starts a drag.
            if (ShownItemSlot(s) != nullptr) {
                m_dragSource = s;
                UpdateDragGhost();
            }
        }
    }
    if (m_dragSource >= 0 && m_ghost != nullptr) {
        m_ghost->rect = {p.x + 8.0f, p.y + 8.0f, 80.0f, 24.0f};
    }
    if (in.MouseReleased(core::MouseButton::Left) && m_dragSource >= 0) {
        const std::int32_t t = SlotAt(p.x, p.y);
        const auto inModified = [this](std::int32_t slot) {
            return modified != nullptr && static_cast<std::uint32_t>(slot) < modified->slotCount &&
                   static_cast<std::uint32_t>(slot) < kInventorySlots;
        };
        // The target is checked for -1 before inModified casts it to unsigned. Releasing outside
        // the grid or on the source slot changes nothing.
        if (t >= 0 && t != m_dragSource && inModified(t) && inModified(m_dragSource)) {
            std::swap(modified->slots[static_cast<std::size_t>(m_dragSource)],
                      modified->slots[static_cast<std::size_t>(t)]);
            // Dragging slot 3 onto slot 10 exchanges their contents and moves the selection to 10,
            // so it follows the item. If slot 10 was empty, the swap amounts to a move.
            m_selected = t;
            Log(LogLevel::Info, "App", "Inventory: swap slot {} <-> {}", m_dragSource, t);
        }
        // Cleared before the two calls below, which read it: one then hides the ghost and the
        // other draws the cells without the drag border.
        m_dragSource = -1;
        UpdateDragGhost();
        RebuildGrid();
    }
    m_held = down;
    return true;
}

}  // namespace kavo::screens
