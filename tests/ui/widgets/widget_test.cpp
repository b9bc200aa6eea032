/*
 * Builds small widget trees in code and checks the rects that layout gives them, the commands they
 * write into a DrawList and the widget found under a point. No window or renderer is involved: a
 * test sets the fields, calls Layout where positions matter, then Draw, and compares the results
 * with hand-worked numbers. Commands stand in the list in painting order, so their indices are
 * part of what is checked. A payload is read as one given type, and reading it as another would
 * throw.
 */
#include "engine/ui/widgets/widget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/draw_list.h"
#include "engine/ui/text_measure.h"
#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/drag_ghost_label.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/panel.h"
#include "engine/ui/widgets/progress_bar.h"
#include "engine/ui/widgets/stack_panel.h"
#include "engine/ui/widgets/text_input.h"

namespace kavo::test {
namespace {

using core::DrawCommandKind;
using ui::Visibility;

// Keeps just the kinds, so a test can compare what is drawn and in which order without its colours
// and places.
std::vector<DrawCommandKind> Kinds(const ui::DrawList& list) {
    std::vector<DrawCommandKind> kinds;
    for (const core::DrawCommand& c : list.commands) {
        kinds.push_back(c.kind);
    }
    return kinds;
}

// The tolerance leaves room for rounding in divided lengths such as 80 / 3.
void ExpectRect(const core::DrawRect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.x, x, 0.01f);
    EXPECT_NEAR(r.y, y, 0.01f);
    EXPECT_NEAR(r.w, w, 0.01f);
    EXPECT_NEAR(r.h, h, 0.01f);
}

TEST(WidgetLayout, MarginOutsideAndPaddingInside) {
    ui::Widget parent("Parent");
    // Edges go top, right, bottom, left. The margin moves the rect to (4, 1) and leaves 200 - 4 -
    // 2 = 194 by 100 - 1 - 3 = 96. The padding then puts the child at 4 + 40 = 44 and 1 + 10 = 11,
    // with 194 - 60 = 134 by 96 - 40 = 56.
    parent.margin = {1, 2, 3, 4};
    parent.padding = {10, 20, 30, 40};
    ui::Widget* child = parent.Add<ui::Widget>("Child");
    parent.Layout({0, 0, 200, 100});
    ExpectRect(parent.rect, 4, 1, 194, 96);
    ExpectRect(child->rect, 44, 11, 134, 56);
    EXPECT_EQ(child->parent, &parent);
    // A null child is refused and leaves the list of children as it was.
    EXPECT_EQ(parent.AddChild(nullptr), nullptr);
    EXPECT_EQ(parent.children.size(), 1u);
}

TEST(StackPanelLayout, DividesEquallyAndSkipsOnlyCollapsedChildren) {
    struct Case {
        const char* name;
        Visibility fourth;
        int laidOut;
    };
    for (const Case& c : {Case{"collapsed fourth", Visibility::Collapsed, 3}, Case{"hidden fourth", Visibility::Hidden, 4}}) {
        SCOPED_TRACE(c.name);
        ui::StackPanel box("Box", true);
        box.spacing = 10.0f;
        for (int i = 0; i < 4; ++i) {
            box.Add<ui::Widget>("Child");
        }
        box.children[3]->visibility = c.fourth;
        box.Layout({0, 0, 50, 100});
        // A collapsed child gives up both its share and its gap: (100 - 20) / 3 = 26.67 for the
        // other three. A hidden one keeps its place, so four children get (100 - 30) / 4 = 17.5.
        const float share = (100.0f - 10.0f * static_cast<float>(c.laidOut - 1)) / static_cast<float>(c.laidOut);
        for (int i = 0; i < c.laidOut; ++i) {
            ExpectRect(box.children[static_cast<std::size_t>(i)]->rect, 0, static_cast<float>(i) * (share + 10.0f), 50,
                       share);
        }
        if (c.laidOut == 3) {
            EXPECT_NEAR(share, 26.67f, 0.01f);
            EXPECT_NEAR(box.children[1]->rect.y, 36.67f, 0.01f);
            EXPECT_NEAR(box.children[2]->rect.y, 73.33f, 0.01f);
        }
    }
}

TEST(StackPanelLayout, HorizontalSharesWidthAndMayGoNegative) {
    ui::StackPanel row("Row", false);
    row.spacing = 20.0f;
    row.Add<ui::Widget>("A");
    row.Add<ui::Widget>("B");
    row.Layout({10, 5, 10, 30});
    // The gap alone is wider than the row: (10 - 20) / 2 = -5. The width is not clamped at zero,
    // and the second child starts at 10 - 5 + 20 = 25.
    ExpectRect(row.children[0]->rect, 10, 5, -5, 30);
    ExpectRect(row.children[1]->rect, 25, 5, -5, 30);
}

TEST(StackPanelLayout, StackLengthsAreKeptAndTheRestIsShared) {
    for (const bool vertical : {true, false}) {
        ui::StackPanel box("Box", vertical);
        box.spacing = 10.0f;
        // A stackLength of 0 means the child takes an equal part of what is left.
        const float lengths[] = {50.0f, 0.0f, 30.0f, 0.0f};
        for (const float length : lengths) {
            box.Add<ui::Widget>("Child")->stackLength = length;
        }
        // Collapsed, so it must not add a fourth gap, which would cut the shared lengths from 95
        // to 90.
        box.Add<ui::Widget>("Gone")->visibility = Visibility::Collapsed;
        box.Layout(vertical ? core::DrawRect{0, 0, 100, 300} : core::DrawRect{0, 0, 300, 100});
        // (300 - 50 - 30 - 3 x 10) / 2 = 95 for each shared child.
        const float starts[] = {0.0f, 60.0f, 165.0f, 205.0f};
        const float sizes[] = {50.0f, 95.0f, 30.0f, 95.0f};
        for (std::size_t i = 0; i < 4; ++i) {
            const core::DrawRect& r = box.children[i]->rect;
            EXPECT_FLOAT_EQ(vertical ? r.y : r.x, starts[i]) << vertical << i;
            EXPECT_FLOAT_EQ(vertical ? r.h : r.w, sizes[i]) << vertical << i;
            EXPECT_FLOAT_EQ(vertical ? r.w : r.h, 100.0f) << vertical << i;
        }
    }
}

TEST(WidgetDraw, ALabelWithABackingDrawsABandUnderItsText) {
    const glm::vec4 backing{0.0f, 0.0f, 0.1f, 0.5f};
    for (const bool centred : {false, true}) {
        ui::Label label("Line", "West: neutral");
        label.size = 16.0f;
        label.centered = centred;
        label.backing = backing;
        label.Layout({100, 50, 400, 20});
        ui::DrawList list;
        label.Draw(list);
        // The band has to come first, or it would be painted over the text.
        ASSERT_EQ(Kinds(list), (std::vector<DrawCommandKind>{DrawCommandKind::RoundedRect, DrawCommandKind::Text}));
        const auto& band = std::get<core::RoundedRectData>(list.commands[0].payload);
        const float width = ui::MeasureTextWidth("West: neutral", 16.0f);
        // A centred line is spread around the middle of the rect, 100 + 400 / 2 = 300. The band
        // reaches 8 units past the text at both sides and 3 above and below, so it follows the
        // measured text and not the label's rect.
        const float left = centred ? 300.0f - width / 2.0f : 100.0f;
        EXPECT_EQ(band.color, backing);
        EXPECT_FLOAT_EQ(band.rect.x, left - 8.0f) << centred;
        EXPECT_FLOAT_EQ(band.rect.w, width + 16.0f) << centred;
        EXPECT_FLOAT_EQ(band.rect.y, 47.0f);
        EXPECT_FLOAT_EQ(band.rect.h, ui::MeasureTextHeight("West: neutral", 16.0f) + 6.0f);
        label.text.clear();
        ui::DrawList empty;
        label.Draw(empty);
        EXPECT_EQ(Kinds(empty), (std::vector<DrawCommandKind>{DrawCommandKind::Text})) << "no band under no text";
    }
}

TEST(PanelLayout, KeepsAPositiveRectAndChildrenKeepTheirs) {
    ui::Panel owned("Owned");
    owned.rect = {0, 0, 1920, 540};
    // A panel that already has a size ignores the area offered to it, where a plain widget would
    // fill it.
    owned.Layout({0, 0, 1920, 1080});
    ExpectRect(owned.rect, 0, 0, 1920, 540);

    ui::Panel panel("Panel");
    panel.rect = {90, 90, 420, 320};
    panel.padding = ui::UniformEdges(10.0f);
    ui::StackPanel* box = panel.Add<ui::StackPanel>("Box", true);
    panel.Layout({0, 0, 1920, 1080});
    ExpectRect(box->rect, 100, 100, 400, 300);
    // The first layout left the box with a size, so it is kept. Worked out anew from this padding
    // it would be (140, 140, 320, 220). Changing the padding therefore does not move children that
    // are already laid out.
    panel.padding = ui::UniformEdges(50.0f);
    panel.Layout({0, 0, 1920, 1080});
    ExpectRect(box->rect, 100, 100, 400, 300);
}

TEST(WidgetDraw, PanelFrameOnlyWhenItHasOne) {
    ui::Panel panel("Panel");
    panel.rect = {0, 0, 100, 50};
    panel.Add<ui::Label>("Text", "hi");
    panel.Layout({0, 0, 100, 50});
    ui::DrawList plain;
    panel.Draw(plain);
    // With no background and no border set, the panel itself adds nothing and only its child is
    // drawn.
    EXPECT_EQ(Kinds(plain), (std::vector{DrawCommandKind::Text}));

    panel.backgroundColor = {0.1f, 0.2f, 0.3f, 0.5f};
    panel.borderThickness = 2.0f;
    ui::DrawList framed;
    panel.Draw(framed);
    ASSERT_EQ(Kinds(framed), (std::vector{DrawCommandKind::FilledRect, DrawCommandKind::Line, DrawCommandKind::Line,
                                          DrawCommandKind::Line, DrawCommandKind::Line, DrawCommandKind::Text}));
    // After the fill at index 0 the edges run clockwise from the top, so the right one is at 2 and
    // the left one at 4, drawn upwards.
    const auto& right = std::get<core::LineData>(framed.commands[2].payload);
    EXPECT_EQ(right.from, glm::vec2(100, 0));
    EXPECT_EQ(right.to, glm::vec2(100, 50));
    const auto& left = std::get<core::LineData>(framed.commands[4].payload);
    EXPECT_EQ(left.from, glm::vec2(0, 50));
    EXPECT_EQ(left.to, glm::vec2(0, 0));
    EXPECT_EQ(left.thickness, 2.0f);
}

TEST(WidgetDraw, EachClassEmitsItsCommands) {
    ui::ProgressBar bar("Bar");
    bar.value = 1.5f;
    bar.Layout({10, 20, 100, 8});
    ui::DrawList barList;
    bar.Draw(barList);
    ASSERT_EQ(barList.Size(), 2u);
    EXPECT_EQ(std::get<core::FilledRectData>(barList.commands[0].payload).rect.w, 100.0f);
    // The fill is not clamped when drawn: a value of 1.5 gives 100 x 1.5 = 150, wider than the 100
    // of the track behind it.
    EXPECT_EQ(std::get<core::FilledRectData>(barList.commands[1].payload).rect.w, 150.0f);

    ui::Button button("Btn", "Go");
    button.Layout({100, 200, 80, 40});
    ui::DrawList buttonList;
    button.Draw(buttonList);
    ASSERT_EQ(buttonList.Size(), 2u);
    EXPECT_EQ(std::get<core::FilledRectData>(buttonList.commands[0].payload).color, glm::vec4(0.3f, 0.3f, 0.3f, 1));
    const auto& label = std::get<core::TextData>(buttonList.commands[1].payload);
    // Centred on the face both ways: the 14-unit line's middle at the face's middle.
    EXPECT_EQ(label.position, glm::vec2(140, 213));
    EXPECT_TRUE(label.centered);
    // AsButton tells buttons from other widgets without a cast: it returns the button itself, or
    // null.
    EXPECT_EQ(button.AsButton(), &button);
    EXPECT_EQ(bar.AsButton(), nullptr);

    ui::Label centred("Title", "Hello");
    centred.centered = true;
    centred.Layout({0, 10, 200, 30});
    ui::DrawList labelList;
    centred.Draw(labelList);
    // Centring is sideways only: x is the middle of the rect, but y stays at its top, unlike the
    // button's label.
    EXPECT_EQ(std::get<core::TextData>(labelList.commands[0].payload).position, glm::vec2(100, 10));

    ui::TextInput input("In", "> ", 512);
    input.text = "abc";
    input.Layout({10, 100, 300, 50});
    ui::DrawList inputList;
    input.Draw(inputList);
    ASSERT_EQ(inputList.Size(), 3u);
    EXPECT_EQ(std::get<core::TextData>(inputList.commands[0].payload).text, "> ");
    // The field's box starts 18 units below the widget's top, after the prompt, and the typed text
    // sits 12 below the top of that box.
    EXPECT_EQ(std::get<core::FilledRectData>(inputList.commands[1].payload).rect.y, 118.0f);
    EXPECT_EQ(std::get<core::TextData>(inputList.commands[2].payload).position, glm::vec2(14, 130));
}

TEST(WidgetDraw, OnlyVisibleWidgetsDrawAndGhostKeepsItsRect) {
    ui::Panel panel("Panel");
    panel.backgroundColor = {1, 1, 1, 1};
    panel.Add<ui::Label>("Text", "hi");
    // Hidden and collapsed differ in layout but not in drawing. The label inside is still visible
    // by its own setting, yet it goes with its parent.
    for (const Visibility v : {Visibility::Hidden, Visibility::Collapsed}) {
        panel.visibility = v;
        ui::DrawList list;
        panel.Draw(list);
        EXPECT_TRUE(list.Empty());
    }
    ui::DragGhostLabel ghost("Ghost", "x5");
    ghost.rect = {5, 6, 80, 24};
    // The ghost keeps the place it was given instead of filling the canvas offered here.
    ghost.Layout({0, 0, 1920, 1080});
    ExpectRect(ghost.rect, 5, 6, 80, 24);
}

TEST(TextInputTest, SetTextKeepsTheFirstMaxLengthBytes) {
    ui::TextInput input("In", "> ", 512);
    // Cut to 512, the limit given to the constructor; the rest is dropped.
    input.SetText(std::string(600, 'x'));
    EXPECT_EQ(input.text.size(), 512u);
    input.SetText("short");
    EXPECT_EQ(input.text, "short");
}

TEST(HitTest, DeepestTopmostVisibleWidgetEdgesInclusive) {
    ui::Panel panel("Panel");
    panel.rect = {0, 0, 100, 100};
    ui::Label* label = panel.Add<ui::Label>("Label", "x");
    label->rect = {10, 10, 20, 20};
    ui::Widget* over = panel.Add<ui::Widget>("Over");
    over->rect = {25, 25, 20, 20};
    // The rects set above already have a size, so this layout leaves them as they are.
    panel.Layout({0, 0, 1920, 1080});

    EXPECT_EQ(ui::HitTestWidgets(&panel, 15, 15), label);
    // The point is also the label's bottom right corner, 10 + 20 = 30, so with inclusive edges
    // both widgets contain it.
    EXPECT_EQ(ui::HitTestWidgets(&panel, 30, 30), over);  // the later child is on top
    EXPECT_EQ(ui::HitTestWidgets(&panel, 100, 100), &panel);
    EXPECT_EQ(ui::HitTestWidgets(&panel, 101, 50), nullptr);
    label->visibility = Visibility::Hidden;
    // A hidden widget does not catch the point, which falls through to the panel behind it.
    EXPECT_EQ(ui::HitTestWidgets(&panel, 15, 15), &panel);
    EXPECT_EQ(ui::HitTestWidgets(nullptr, 0, 0), nullptr);
}

TEST(WidgetIds, KeepIncreasingAcrossRebuilds) {
    std::int32_t last = 0;
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        // The tree is destroyed at the end of each pass, and its ids must not be handed out again,
        // so an id kept from an old tree cannot match a widget of a new one.
        auto tree = std::make_unique<ui::Panel>("Root");
        ui::Widget* child = tree->Add<ui::Label>("Child", "");
        EXPECT_GT(tree->id, last);
        // The parent is made before its child, so its id is the lower one.
        EXPECT_GT(child->id, tree->id);
        last = child->id;
    }
}

}  // namespace
}  // namespace kavo::test
