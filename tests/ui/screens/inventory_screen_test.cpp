/*
 * Exercises the inventory screen's grid, detail text, dragging and buttons against a small set of
 * slots. The screen reads and changes the fixture's slot data through pointers, so a test can
 * check a drag both in the cells and in the data itself. Input goes through simulated frames aimed
 * at the cells' rectangles, which exist once the screen has been drawn. A click or drag can
 * rebuild the grid, so the helpers draw again afterwards. Close, use and drop requests are
 * collected as strings in one shared list.
 */
#include "engine/ui/screens/inventory_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/draw_list.h"
#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/drag_ghost_label.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/panel.h"
#include "tests/common/log_capture.h"
#include "tests/ui/screens/screen_frames.h"

namespace kavo::test {
namespace {

using screens::InventoryScreen;

// The cell's label text, empty without one.
std::string CellText(const ui::Panel& cell) {
    // The cast is unchecked: a cell's first child has to be a Label.
    return cell.children.empty() ? "" : static_cast<const ui::Label&>(*cell.children.front()).text;
}

glm::vec4 Rgba(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }

class InventoryTest : public ::testing::Test {
protected:
    // Twenty of the 32 cells are in use, and the slots cover the distinct cases: known and unknown
    // items, single and stacked, and one item past the count. Slot values are item id, count and
    // an extra number.
    InventoryTest() {
        data.slotCount = 20;
        data.slots[0] = {1, 1, 7};   // a weapon
        data.slots[3] = {2, 5, 8};   // five potions
        data.slots[4] = {9, 1, 0};   // not in the catalogue
        data.slots[5] = {9, 3, 0};   // three of it
        data.slots[6] = {3, 1, 0};   // a material
        data.slots[7] = {4, 1, 0};   // a trinket
        data.slots[25] = {1, 1, 0};  // beyond the slot count
        // The values are id, name, description, category, weight and value. Id 9 is left out on
        // purpose of the unknown-item cases.
        screen.catalogue = {{1, "Spear", "A long reach.", "Weapon", 2.5f, 10},
                            {2, "Tonic", "Heals.", "Consumable", 0.2f, 3},
                            {3, "Flint", "Sparks.", "Material", 0.1f, 1},
                            {4, "Charm", "Shiny.", "Trinket", 0.0f, 50}};
        screen.SetOnClose([this] { calls.push_back("close"); });
        screen.SetOnUse([this](std::int32_t s) { calls.push_back("use " + std::to_string(s)); });
        screen.SetOnDrop([this](std::int32_t s) { calls.push_back("drop " + std::to_string(s)); });
    }
    void Enter(bool withData) {
        if (withData) {
            // Both pointers refer to the fixture's own data, so a swap made by the screen is
            // visible there, and a test that resets data resets what the screen reads.
            screen.shown = &data;
            screen.modified = &data;
        }
        screen.OnEnter();
        // Without this draw CellCentre would have no laid-out rectangles to aim at.
        Layout();
    }
    void Layout() {
        ui::DrawList list;
        screen.Draw(list);
    }
    // Looks the cell up anew on each call, so no pointer to a cell is kept across a rebuild of the
    // grid.
    [[nodiscard]] glm::vec2 CellCentre(std::uint32_t slot) const {
        const core::DrawRect& r = screen.GetCell(slot)->rect;
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // A click on a cell; the frame then draws, laying out the rebuilt grid.
    void ClickCell(std::uint32_t slot) {
        frames.Click(CellCentre(slot).x, CellCentre(slot).y);
        Layout();
    }
    // Three frames: press on the source, move with the button held, release at the target. The
    // swap, if there is one, is done by the time this returns.
    void Drag(std::uint32_t from, glm::vec2 to) {
        const glm::vec2 start = CellCentre(from);
        frames.Frame(start.x, start.y, true);
        frames.Frame(to.x, to.y, true);
        frames.Frame(to.x, to.y, false);
        Layout();
    }

    LogCapture log;
    screens::InventoryData data;
    InventoryScreen screen;
    // Must follow screen, which its initializer uses.
    ScreenFrames frames{screen};
    std::vector<std::string> calls;
};

TEST_F(InventoryTest, CellsShowCategoryColoursAndShortNamesOrCounts) {
    Enter(true);
    struct Case {
        std::uint32_t slot;
        glm::vec4 color;
        const char* text;
    };
    // One known item shows the first three letters of its name, and a stack shows its count. An
    // unknown item is grey, with no text when single but still "x3" for three. Slot 25 holds a
    // spear, yet it looks empty because the slot count is 20.
    const Case cases[] = {
        {0, Rgba(0.5f, 0.2f, 0.2f), "Spe"},     {3, Rgba(0.2f, 0.5f, 0.2f), "x5"},
        {4, Rgba(0.3f, 0.3f, 0.3f), ""},        {5, Rgba(0.3f, 0.3f, 0.3f), "x3"},
        {6, Rgba(0.3f, 0.3f, 0.5f), "Fli"},     {7, Rgba(0.3f, 0.35f, 0.4f), "Cha"},
        {1, Rgba(0.15f, 0.15f, 0.2f), ""},      {25, Rgba(0.15f, 0.15f, 0.2f), ""},
    };
    for (const Case& c : cases) {
        const ui::Panel* cell = screen.GetCell(c.slot);
        ASSERT_NE(cell, nullptr) << c.slot;
        EXPECT_EQ(cell->name, "InvSlot" + std::to_string(c.slot));
        EXPECT_EQ(cell->backgroundColor, c.color) << c.slot;
        EXPECT_EQ(CellText(*cell), c.text) << c.slot;
        EXPECT_EQ(cell->borderThickness, 1.0f);
    }
    EXPECT_EQ(screen.SlotAt(CellCentre(9).x, CellCentre(9).y), 9);
    // Cells past the slot count can still be hit: 31 is the last cell. A point outside the grid
    // gives -1.
    EXPECT_EQ(screen.SlotAt(CellCentre(31).x, CellCentre(31).y), 31);
    EXPECT_EQ(screen.SlotAt(5.0f, 5.0f), -1);
}

TEST_F(InventoryTest, WithoutDataThirtyTwoPlainCellsAndNoDetail) {
    Enter(false);
    for (std::uint32_t s = 0; s < screens::kInventorySlots; ++s) {
        ASSERT_NE(screen.GetCell(s), nullptr);
        EXPECT_EQ(screen.GetCell(s)->backgroundColor, Rgba(0.15f, 0.15f, 0.2f));
    }
    ClickCell(0);
    screen.Update(0.1);
    // A cell can be selected without any data, but the detail keeps its prompt.
    EXPECT_EQ(screen.GetSelectedSlot(), 0);
    EXPECT_EQ(screen.GetItemName()->text, "Select an item");
    EXPECT_EQ(screen.GetItemDescription()->text, "");
}

TEST_F(InventoryTest, DetailFollowsTheSelection) {
    Enter(true);
    struct Case {
        std::uint32_t slot;
        const char* name;
        const char* description;
    };
    // The order matters. Slot 4 holds an unknown item and leaves the text alone, so it repeats
    // slot 1's "(empty slot)"; placed after slot 3, it would show the tonic.
    const Case cases[] = {
        {0, "Spear", "Weapon\nA long reach.\nWeight: 2.5  Value: 10  x1"},
        {3, "Tonic", "Consumable\nHeals.\nWeight: 0.2  Value: 3  x5"},
        {1, "", "(empty slot)"},
        {4, "", "(empty slot)"},  // an item without an entry leaves the panel as it was
    };
    for (const Case& c : cases) {
        ClickCell(c.slot);
        // The detail text is read after an update, which follows each click here.
        screen.Update(0.1);
        EXPECT_EQ(screen.GetItemName()->text, c.name) << c.slot;
        EXPECT_EQ(screen.GetItemDescription()->text, c.description) << c.slot;
    }
    // With its category and weight lines the text would pass 300 characters; it is cut to 255 in
    // total.
    screen.catalogue[0].description = std::string(300, 'd');
    ClickCell(0);
    screen.Update(0.1);
    EXPECT_EQ(screen.GetItemDescription()->text.size(), 255u);
}

TEST_F(InventoryTest, DraggingSwapsWholeSlotsWithinTheSlotCount) {
    Enter(true);
    const screens::InventoryData before = data;
    struct Case {
        const char* what;
        std::uint32_t from;
        int to;  // -1: a point outside every cell
        bool swapped;
    };
    // Slot 25 is refused as a target because it lies past the slot count, even though its cell can
    // be hit. The one successful swap comes last.
    const Case cases[] = {
        {"onto itself", 3, 3, false},
        {"outside the cells", 3, -1, false},
        {"beyond the slot count", 3, 25, false},
        {"onto an empty slot", 3, 10, true},
    };
    for (const Case& c : cases) {
        // The screen points at this object, so assigning to it restores the slots in place.
        data = before;
        const glm::vec2 to = c.to < 0 ? glm::vec2(5.0f, 1070.0f) : CellCentre(static_cast<std::uint32_t>(c.to));
        Drag(c.from, to);
        // However the drag ends, its source is cleared and the ghost is hidden.
        EXPECT_EQ(screen.GetDragSource(), -1) << c.what;
        EXPECT_FALSE(screen.GetDragGhost()->IsVisible()) << c.what;
        EXPECT_EQ(CellText(*screen.GetCell(3)), c.swapped ? "" : "x5") << c.what;
        if (c.swapped) {
            EXPECT_EQ(data.slots[10].itemId, 2u);
            EXPECT_EQ(data.slots[10].count, 5u);
            // The extra number moves along with the id and count, and the empty target slot goes
            // back to the source.
            EXPECT_EQ(data.slots[10].extra, 8u);
            EXPECT_EQ(data.slots[3].itemId, 0u);
            // The selection moves to the slot where the item landed, marked by its border colour.
            EXPECT_EQ(screen.GetSelectedSlot(), 10);
            EXPECT_EQ(screen.GetCell(10)->borderColor, Rgba(0.9f, 0.8f, 0.3f));
            EXPECT_TRUE(log.Has("Inventory: swap slot 3 <-> 10"));
        } else {
            EXPECT_EQ(data.slots[3].count, 5u) << c.what;
        }
    }
}

TEST_F(InventoryTest, TheGhostFollowsTheDragAndEscapeCancelsAndCloses) {
    Enter(true);
    const glm::vec2 start = CellCentre(3);
    // The press alone starts the drag; no movement is needed for the ghost to appear.
    frames.Frame(start.x, start.y, true);
    EXPECT_EQ(screen.GetDragSource(), 3);
    ui::DragGhostLabel* ghost = screen.GetDragGhost();
    EXPECT_TRUE(ghost->IsVisible());
    EXPECT_EQ(ghost->text, "Tonic x5");
    frames.Frame(700.0f, 500.0f, true);
    // The ghost sits eight units right of and below the pointer, so 700, 500 becomes 708, 508.
    EXPECT_EQ(ghost->rect.x, 708.0f);
    EXPECT_EQ(ghost->rect.y, 508.0f);
    EXPECT_EQ(ghost->rect.w, 80.0f);
    EXPECT_EQ(ghost->rect.h, 24.0f);

    // Escape arrives while the button is still held. That one frame both drops the drag and asks
    // to close, and the five tonics stay in slot 3.
    frames.Frame(700.0f, 500.0f, true, {core::KeyCode::Escape});
    EXPECT_EQ(screen.GetDragSource(), -1);
    EXPECT_FALSE(ghost->IsVisible());
    EXPECT_EQ(calls, (std::vector<std::string>{"close"}));
    EXPECT_EQ(data.slots[3].count, 5u);
}

TEST_F(InventoryTest, ButtonsActOnTheSelectedSlot) {
    Enter(true);
    // Nothing is selected yet, so the button neither calls back nor logs.
    frames.Click(*FindWidget(*screen.GetRoot(), "DropItemButton"));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.Lines().size() == 1u) << "only the entry line";
    ClickCell(6);
    for (const char* button : {"UseItemButton", "DropItemButton", "InvCloseButton"}) {
        frames.Click(*FindWidget(*screen.GetRoot(), button));
    }
    // The selection survives the use request, so the drop that follows still names slot 6.
    EXPECT_EQ(calls, (std::vector<std::string>{"use 6", "drop 6", "close"}));
    EXPECT_TRUE(log.Has("Inventory: use item in slot 6"));
    EXPECT_TRUE(log.Has("Inventory: drop item in slot 6"));
    EXPECT_TRUE(log.Has("Inventory: close"));
}

}  // namespace
}  // namespace kavo::test
