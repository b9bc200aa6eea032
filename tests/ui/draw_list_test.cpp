/*
 * Checks the list of draw commands that UI code fills: which kind of command an adder produces,
 * that commands keep their order and fields, that long text is cut on entry, and that ranges can
 * be moved to the back. The reordering cases build a list from letters, move ranges of indexes and
 * read the letters back, so an expected order is a short string.
 */
#include "engine/ui/draw_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavo::test {
namespace {

using core::DrawCommandKind;
using ui::DrawList;
using ui::DrawRange;

// Commands tagged by their rect x, so an order reads as a string of letters.
DrawList Letters(const std::string& letters) {
    // The character code is stored as rect.x, so 'A' becomes 65.0f; a float holds such small
    // integers exactly, which lets Order turn them back into the same letters.
    DrawList list;
    for (const char c : letters) {
        list.AddFilledRect({static_cast<float>(c), 0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
    }
    return list;
}

// Reads back what Letters wrote. It works only on lists of filled rects, because std::get throws
// when a command holds another payload.
std::string Order(const DrawList& list) {
    std::string order;
    for (const core::DrawCommand& command : list.commands) {
        order += static_cast<char>(std::get<core::FilledRectData>(command.payload).rect.x);
    }
    return order;
}

TEST(DrawCommand, DefaultIsAWhiteEmptyFilledRect) {
    const core::DrawCommand command;
    EXPECT_EQ(command.kind, DrawCommandKind::FilledRect);
    const auto& data = std::get<core::FilledRectData>(command.payload);
    EXPECT_EQ(data.rect.w, 0.0f);
    EXPECT_EQ(data.color, glm::vec4(1.0f));
}

// The kind is never passed in: it follows from the payload type given to the constructor. Code
// that switches on the kind and then calls std::get relies on the two agreeing.
TEST(DrawCommand, KindAlwaysMatchesThePayload) {
    EXPECT_EQ(core::DrawCommand(core::TextData{}).kind, DrawCommandKind::Text);
    EXPECT_EQ(core::DrawCommand(core::TrianglesData{}).kind, DrawCommandKind::Triangles);
    EXPECT_EQ(core::DrawCommand(core::ImageData{}).kind, DrawCommandKind::Image);
    EXPECT_EQ(core::DrawCommand(core::PopClipData{}).kind, DrawCommandKind::PopClip);
}

TEST(DrawList, AddRectPicksTheKindByRadius) {
    struct Case {
        float radius;
        DrawCommandKind kind;
    };
    // The switch to a rounded rect happens at a radius of 0.5 inclusive: 0.49 still gives a plain
    // rect and 0.5 a rounded one that keeps its radius unchanged. A negative radius counts as no
    // rounding.
    for (const Case c : {Case{0.49f, DrawCommandKind::FilledRect}, Case{0.5f, DrawCommandKind::RoundedRect},
                         Case{-3.0f, DrawCommandKind::FilledRect}, Case{12.0f, DrawCommandKind::RoundedRect}}) {
        DrawList list;
        list.AddRect({1.0f, 2.0f, 3.0f, 4.0f}, {0.5f, 0.5f, 0.5f, 1.0f}, c.radius);
        ASSERT_EQ(list.Size(), 1u);
        EXPECT_EQ(list.commands[0].kind, c.kind) << c.radius;
        if (c.kind == DrawCommandKind::RoundedRect) {
            EXPECT_EQ(std::get<core::RoundedRectData>(list.commands[0].payload).radius, c.radius);
        }
    }
}

TEST(DrawList, AddersAppendInOrderWithTheirFields) {
    DrawList list;
    list.AddText("hi", {10.0f, 20.0f}, 16.0f, {1.0f, 0.0f, 0.0f, 1.0f});
    list.AddTextCentered("mid", {100.0f, 5.0f}, 24.0f, {0.0f, 1.0f, 0.0f, 1.0f});
    list.AddLine({0.0f, 0.0f}, {5.0f, 5.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, 3.0f);
    list.Append(core::DrawCommand(core::PushClipData{{0.0f, 0.0f, 8.0f, 8.0f}, true}));
    ASSERT_EQ(list.Size(), 4u);
    const auto& text = std::get<core::TextData>(list.commands[0].payload);
    EXPECT_EQ(text.text, "hi");
    EXPECT_FALSE(text.centered);
    EXPECT_EQ(text.size, 16.0f);
    // A centred text keeps the position it was given, here (100, 5), and only sets the flag; the
    // adder does not shift it by a measured width.
    const auto& centred = std::get<core::TextData>(list.commands[1].payload);
    EXPECT_TRUE(centred.centered);
    EXPECT_EQ(centred.position, glm::vec2(100.0f, 5.0f));
    EXPECT_EQ(std::get<core::LineData>(list.commands[2].payload).thickness, 3.0f);
    EXPECT_EQ(list.commands[3].kind, DrawCommandKind::PushClip);
    list.Clear();
    EXPECT_TRUE(list.Empty());
}

// A text of megabytes (a script's HUD line, a menu label) would cost six
// vertices per byte every frame: the list keeps at most the glyph cap, by
// every way a text enters it.
TEST(DrawList, TextIsCutToTheGlyphCapAsItEnters) {
    // The cap is counted in bytes of the string, so a newline uses up as much of it as a letter.
    constexpr std::size_t kCap = DrawList::kMaxTextGlyphs;
    // One character of three bytes in UTF-8, used to see what happens when the cap falls inside
    // it.
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        std::string text;
        std::string kept;
    };
    // The last two rows pin the cut at a character boundary. After kCap - 1 letters one byte is
    // left, too little for the three of the euro sign, so the whole sign goes and the result is
    // one byte short of the cap. After kCap - 3 letters the sign fits exactly and only the "d" is
    // lost.
    const std::vector<Case> cases = {
        {std::string(kCap, 'a'), std::string(kCap, 'a')},
        {std::string(kCap + 1, 'a'), std::string(kCap, 'a')},
        {std::string(4u << 20, 'b'), std::string(kCap, 'b')},
        {std::string(4u << 20, '\n'), std::string(kCap, '\n')},
        {std::string(kCap - 1, 'c') + euro, std::string(kCap - 1, 'c')},
        {std::string(kCap - 3, 'c') + euro + "d", std::string(kCap - 3, 'c') + euro},
    };
    // Each text enters by three routes, the two adders and a ready-made command given to Append,
    // and must come out the same from all of them.
    for (const Case& c : cases) {
        DrawList list;
        list.AddText(c.text, {0.0f, 0.0f}, 16.0f, glm::vec4(1.0f));
        list.AddTextCentered(c.text, {0.0f, 0.0f}, 16.0f, glm::vec4(1.0f));
        list.Append(core::DrawCommand(core::TextData{c.text, {0.0f, 0.0f}, 16.0f, glm::vec4(1.0f), false}));
        ASSERT_EQ(list.Size(), 3u);
        for (const core::DrawCommand& command : list.commands) {
            const std::string& kept = std::get<core::TextData>(command.payload).text;
            EXPECT_EQ(kept.size(), c.kept.size()) << c.text.size();
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long texts.
            EXPECT_TRUE(kept == c.kept) << c.text.size();
            // The size alone would not show a string that was shortened in place and still owns
            // its old buffer of megabytes, so the capacity is bounded too.
            EXPECT_LE(kept.capacity(), kCap + 64) << "the cut text holds no megabytes";
        }
    }
}

TEST(DrawList, MoveRangesToBack) {
    struct Case {
        std::vector<DrawRange> ranges;
        std::string expected;
    };
    // Ranges are half open, first index to one past the last: {1, 3} takes B and C out of ABCDE
    // and leaves ADE, giving ADEBC. Several ranges are appended in the order given, so {0, 1} and
    // {3, 5} leave BC and then add A and DE.
    const Case cases[] = {
        {{{1, 3}}, "ADEBC"},         {{{0, 1}, {3, 5}}, "BCADE"},
        {{{3, 9}}, "ABCDE"},   // the range runs past the list: only D and E exist to move
        {{{2, 40}}, "ABCDE"},  // likewise C, D, E: already at the back in order
        {{{0, 2}, {2, 3}}, "DEABC"}, {{}, "ABCDE"},
        {{{4, 4}}, "ABCDE"},  // empty range
        {{{0, 5}}, "ABCDE"},
    };
    for (const Case& c : cases) {
        DrawList list = Letters("ABCDE");
        list.MoveRangesToBack(c.ranges);
        EXPECT_EQ(Order(list), c.expected);
    }
    // With no commands at all, a range of three has nothing to move and the list must stay empty.
    DrawList empty;
    const DrawRange range{0, 3};
    empty.MoveRangesToBack({&range, 1});
    EXPECT_TRUE(empty.Empty());
}

// A string of 100 characters is too long for the small buffer inside common std::string
// implementations, so the move has to carry heap memory along without losing or mixing up the
// text.
TEST(DrawList, MoveRangesToBackCarriesOwnedText) {
    DrawList list;
    list.AddText(std::string(100, 'x'), {}, 10.0f, {});
    list.AddFilledRect({}, {});
    const DrawRange range{0, 1};
    list.MoveRangesToBack({&range, 1});
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.commands[0].kind, DrawCommandKind::FilledRect);
    EXPECT_EQ(std::get<core::TextData>(list.commands[1].payload).text, std::string(100, 'x'));
}

}  // namespace
}  // namespace kavo::test
