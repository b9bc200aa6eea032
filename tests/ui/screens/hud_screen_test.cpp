/*
 * Checks the in-game HUD as a whole and its drawn parts one by one. The fixture's tests enter a
 * HUD, change its public state or call its setters, pass time with Update and read the resulting
 * widgets. The widget tests skip the screen: they fill a single widget's fields, draw it into a
 * list and inspect the commands. Those checks rely on the order in which a widget emits its
 * commands, so a change in drawing order shifts the indices used here. One further test stacks a
 * menu over the HUD through the screen manager.
 */
#include "engine/ui/screens/hud_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/draw_list.h"
#include "engine/ui/text_measure.h"
#include "engine/ui/screens/hud/hud_compass_strip.h"
#include "engine/ui/screens/hud/hud_damage_overlay.h"
#include "engine/ui/screens/hud/hud_list_panel.h"
#include "engine/ui/screens/hud/hud_minimap.h"
#include "engine/ui/screens/hud/hud_screen_flash.h"
#include "engine/ui/screens/menu_screen.h"
#include "engine/ui/screens/screen_ids.h"
#include "engine/ui/screens/screen_manager.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/progress_bar.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

using screens::HUDScreen;
using ui::Visibility;

// The payloads of one kind of command, in list order.
template <typename Data>
std::vector<Data> Payloads(const ui::DrawList& list) {
    // Filters the list by payload type. std::get_if yields null for a command that holds another
    // type, so such commands are skipped, and the matches keep their relative order, which lets
    // tests index them.
    std::vector<Data> found;
    for (const core::DrawCommand& c : list.commands) {
        if (const Data* data = std::get_if<Data>(&c.payload)) {
            found.push_back(*data);
        }
    }
    return found;
}

std::vector<core::LineData> Lines(const ui::DrawList& list) { return Payloads<core::LineData>(list); }
std::vector<core::TextData> Texts(const ui::DrawList& list) { return Payloads<core::TextData>(list); }

class HudTest : public ::testing::Test {
protected:
    // Entering builds the widget tree, so tests may use hud.goldText and its siblings at once. The
    // log is constructed before SetUp runs and therefore catches the entry line.
    void SetUp() override { hud.OnEnter(); }
    LogCapture log;
    HUDScreen hud;
};

TEST_F(HudTest, EntersWithItsTreeAndLeavesWithoutIt) {
    EXPECT_TRUE(log.Has("HUDScreen: entered"));
    ASSERT_NE(hud.GetRoot(), nullptr);
    EXPECT_EQ(hud.GetRoot()->name, "HUDRoot");
    EXPECT_EQ(hud.GetRoot()->children.size(), 19u);
    EXPECT_EQ(hud.goldText->text, "Gold: 0");
    EXPECT_EQ(hud.bannerText->visibility, Visibility::Hidden);
    ui::DrawList list;
    // Rectangles are assigned while drawing, so the checks on positions have to follow it.
    hud.Draw(list);
    EXPECT_EQ(hud.GetRoot()->children[0]->rect.x, 20.0f);  // panels keep their rects
    EXPECT_EQ(hud.healthBar->rect.x, 25.0f);                // bars fill the panel's padding
    EXPECT_EQ(hud.healthBar->rect.w, 290.0f);
    hud.OnExit();
    EXPECT_TRUE(log.Has("HUDScreen: exited"));
    // Leaving drops the tree and also clears the pointers into it, so code that runs after OnExit
    // must expect null from them.
    EXPECT_EQ(hud.GetRoot(), nullptr);
    EXPECT_EQ(hud.goldText, nullptr);
    EXPECT_EQ(hud.GetElementWidget(0), nullptr);
}

TEST_F(HudTest, ScoreMaskAndStatusSurviveReentry) {
    hud.SetScore(-5);
    EXPECT_EQ(hud.goldText->text, "Gold: -5");
    // The result tells whether the name is known: "minimap" is accepted, while "radar" is refused.
    EXPECT_TRUE(hud.SetElementVisible("minimap", false));
    EXPECT_FALSE(hud.SetElementVisible("radar", false));
    hud.SetStatusText("Hold the orlith");
    EXPECT_EQ(hud.objectiveText->text, "[ Hold the orlith ]");
    hud.OnExit();
    EXPECT_TRUE(hud.SetElementVisible("crosshair", false));  // no tree: the mask alone changes
    hud.OnEnter();
    // Indices 4 and 6 are the two elements masked above, one with a tree present and one without.
    // Index 5 was left alone and shows that the mask hides single elements.
    EXPECT_EQ(hud.GetElementWidget(4)->visibility, Visibility::Hidden);
    EXPECT_EQ(hud.GetElementWidget(6)->visibility, Visibility::Hidden);
    EXPECT_EQ(hud.GetElementWidget(5)->visibility, Visibility::Visible);
    EXPECT_EQ(hud.goldText->text, "Gold: -5");
    EXPECT_EQ(hud.objectiveText->visibility, Visibility::Visible);
    // An empty status hides the line instead of showing a pair of empty brackets.
    hud.SetStatusText("");
    EXPECT_EQ(hud.objectiveText->visibility, Visibility::Hidden);
    // Null even though the tree exists: no element has this index.
    EXPECT_EQ(hud.GetElementWidget(7), nullptr);
}

TEST_F(HudTest, EightMessagesKeepTheNewestSixAndFadeOverTheirLastSecondAndAHalf) {
    for (int i = 0; i < 8; ++i) {
        hud.AddMessage("m" + std::to_string(i), {1, 0, 0, 1});
    }
    // The cap of six pushes out the oldest, so m0 and m1 are gone and m2 leads. This list runs
    // oldest first, the opposite of the killfeed's entries.
    ASSERT_EQ(hud.messages.size(), 6u);
    EXPECT_EQ(hud.messages.front().text, "m2");
    struct Case {
        double time;
        std::size_t rows;
        float fade;
    };
    double now = 0.0;
    // Times are counted from the start. A message lives six seconds and fades over the last 1.5,
    // so at 5.25 it has 0.75 left and 0.75 / 1.5 gives 0.5. At 4.5 the fade is just about to
    // begin, and at 6.0 the rows are gone.
    for (const Case& c : {Case{1.0, 6, 1.0f}, Case{4.5, 6, 1.0f}, Case{5.25, 6, 0.5f}, Case{6.0, 0, 0.0f}}) {
        // Update takes a step, not a clock time, so the rows turn into steps of 1.0, 3.5, 0.75 and
        // 0.75.
        hud.Update(c.time - now);
        now = c.time;
        ASSERT_EQ(hud.killfeed->entries.size(), c.rows) << c.time;
        if (c.rows > 0) {
            EXPECT_EQ(hud.killfeed->entries.front().text, "m7");  // newest first
            EXPECT_NEAR(hud.killfeed->entries.front().fade, c.fade, 1e-4) << c.time;
        }
    }
}

TEST_F(HudTest, BannerStaysWithZeroSecondsAndHidesWhenEmpty) {
    hud.ShowBanner("ROUND 1", 0.0f);
    // Zero seconds is stored as -1, which marks a banner that does not run out; a hundred seconds
    // later it is still up.
    EXPECT_EQ(hud.bannerTimer, -1.0f);
    hud.Update(100.0);
    EXPECT_EQ(hud.bannerText->visibility, Visibility::Visible);
    hud.ShowBanner("GO", 1.0f);
    hud.Update(0.5);
    EXPECT_EQ(hud.bannerText->visibility, Visibility::Visible);
    // The two halves use up the whole second, and the banner hides on reaching zero. Its text is
    // kept, so visibility is what tells whether it is showing.
    hud.Update(0.5);
    EXPECT_EQ(hud.bannerText->visibility, Visibility::Hidden);
    EXPECT_EQ(hud.bannerText->text, "GO");
    // Empty text wins over the five seconds asked for.
    hud.ShowBanner("", 5.0f);
    EXPECT_EQ(hud.bannerText->visibility, Visibility::Hidden);
}

// A see-through menu over the HUD: the banner would run through the menu's
// lines, so it is left out while the menu is up and back once it goes.
TEST(HudUnderAMenu, TheBannerIsLeftOutWhileAnotherScreenIsDrawnAbove) {
    screens::ScreenManager manager;
    auto owned = std::make_unique<HUDScreen>();
    // Taken before the pointer is moved away. The manager then owns the HUD, so this reference is
    // good for as long as the manager lives.
    HUDScreen& hud = *owned;
    manager.RegisterScreen(std::move(owned));
    constexpr std::uint8_t kMenuId = 64;
    manager.RegisterScreen(std::make_unique<screens::MenuScreen>(kMenuId, "PAUSED", 0.6f));
    manager.PushScreen(screens::kHudScreenId);
    hud.ShowBanner("ORLITH CAPTURED", 0.0f);
    // Draws the whole stack into a fresh list on every call, so each answer reflects the screens
    // that are up at that moment.
    const auto bannerDrawn = [&manager] {
        ui::DrawList list;
        manager.DrawScreens(list);
        const std::vector<core::TextData> texts = Texts(list);
        return std::any_of(texts.begin(), texts.end(),
                           [](const core::TextData& t) { return t.text == "ORLITH CAPTURED"; });
    };
    EXPECT_TRUE(bannerDrawn());
    manager.PushScreen(kMenuId);
    EXPECT_FALSE(bannerDrawn());
    EXPECT_EQ(hud.bannerText->visibility, Visibility::Visible);  // still set, only not drawn
    manager.PopScreen();
    EXPECT_TRUE(bannerDrawn());
}

TEST_F(HudTest, NotificationsShowTheNewestUntilTheyRunOut) {
    // An entry is a text and its remaining seconds. After half a second both are still alive, with
    // 0.5 and 2.5 left, and the one added last is shown.
    hud.notifications.push_back({"old", 1.0f});
    hud.notifications.push_back({"new", 3.0f});
    hud.Update(0.5);
    EXPECT_EQ(hud.notificationText->text, "new");
    EXPECT_EQ(hud.notificationText->visibility, Visibility::Visible);
    // Three more seconds outlast both. Unlike the banner, the label loses its text as well as its
    // visibility.
    hud.Update(3.0);
    EXPECT_EQ(hud.notificationText->text, "");
    EXPECT_EQ(hud.notificationText->visibility, Visibility::Hidden);
}

TEST_F(HudTest, DamageDirectionsFadeOverTheLastPointFourSeconds) {
    // An angle in degrees and the seconds left. The extra 0.1 is what the update below takes away,
    // leaving 0.2 and 1.0.
    hud.damageIndicators.push_back({180.0f, 0.2f + 0.1f});
    hud.damageIndicators.push_back({0.0f, 1.0f + 0.1f});
    hud.Update(0.1);
    ASSERT_EQ(hud.damageOverlay->indicators.size(), 2u);
    // Alpha is the time left over 0.4, capped at one: 0.2 / 0.4 gives 0.5, while 1.0 / 0.4 would
    // be 2.5 and becomes 1.
    EXPECT_NEAR(hud.damageOverlay->indicators[0].alpha, 0.5f, 1e-5);
    EXPECT_EQ(hud.damageOverlay->indicators[1].alpha, 1.0f);

    // Keeps just the indicator at 180 degrees, so the three lines drawn below all belong to it.
    hud.damageOverlay->indicators.resize(1);
    ui::DrawList list;
    hud.damageOverlay->Draw(list);
    const std::vector<core::LineData> lines = Lines(list);
    ASSERT_EQ(lines.size(), 3u);
    // The drawn alpha is 0.85 of the indicator's own: 0.85 * 0.5 = 0.425.
    EXPECT_NEAR(lines[0].color.a, 0.425f, 1e-5);
    // An indicator at 180 degrees points straight down from the centre.
    const float r = 0.32f * 1080.0f;
    // The radius is 0.32 of the 1080 height, or 345.6. The line therefore starts at x 960 and y
    // 885.6, y growing downwards.
    EXPECT_NEAR(lines[0].from.x, 960.0f, 1e-3);
    EXPECT_NEAR(lines[0].from.y, 540.0f + r, 1e-3);
    EXPECT_EQ(lines[0].thickness, 2.5f);
    EXPECT_EQ(lines[2].thickness, 2.0f);
}

TEST_F(HudTest, FlashFadesWithTheSquareRootOfItsTime) {
    hud.flashTimer = 1.0f;
    hud.flashDuration = 1.0f;
    hud.flashMaxAlpha = 0.8f;
    hud.flashColor = {1, 0, 0};
    hud.Update(0.75);
    // A quarter of the time is left and its square root is 0.5, so the alpha is 0.8 * 0.5 = 0.4. A
    // linear fade would give 0.2.
    EXPECT_NEAR(hud.screenFlash->alpha, 0.4f, 1e-5);
    EXPECT_EQ(hud.screenFlash->color, glm::vec3(1, 0, 0));
    // The step is longer than the 0.25 seconds left; the timer stops at zero and does not go
    // negative.
    hud.Update(1.0);
    EXPECT_EQ(hud.flashTimer, 0.0f);
    EXPECT_EQ(hud.screenFlash->alpha, 0.0f);
}

TEST(HudWidgets, CompassAtHeading350ShowsNorthTenDegreesRight) {
    screens::HUDCompassStrip strip("CompassStrip");
    // The strip's centre is at 810 + 150 = 960, where the current heading sits.
    strip.rect = {810, 55, 300, 22};
    strip.heading = 350.0f;
    ui::DrawList list;
    strip.Draw(list);
    std::vector<std::string> letters;
    for (const core::TextData& t : Texts(list)) {
        letters.push_back(t.text);
    }
    // The direction letters come before the heading's number. The two escaped bytes are the degree
    // sign in UTF-8.
    EXPECT_EQ(letters, (std::vector<std::string>{"N", "350\xC2\xB0"}));
    // The 300 units of width span 90 degrees, so ten degrees are 33.3 units and north lies at
    // 993.3. The letter's text starts five units left of that.
    const float north = 960.0f + 10.0f * (300.0f / 90.0f);
    EXPECT_NEAR(Texts(list)[0].position.x, north - 5.0f, 1e-3);
    EXPECT_EQ(Texts(list)[0].color, glm::vec4(1.0f, 0.4f, 0.4f, 1));
    // Marks at 330, 0 and 30 degrees lie within 45 of 350; 300 and W (270) do not.
    EXPECT_EQ(Lines(list).size(), 2u + 3u + 3u);
}

TEST(HudWidgets, MinimapPinsFarBlipsToTheRimAndTurnsTheArrow) {
    screens::HUDMinimap map("MinimapPanel");
    map.rect = {0, 0, 204, 204};  // centre (102, 102), radius 100
    map.range = 100.0f;
    // The heading turns the arrow but not the map: the east blip still lands to the right and the
    // north blip above the centre.
    map.heading = 90.0f;
    map.blips.push_back({300.0f, 0.0f, {1, 0, 0, 1}});  // far east
    map.blips.push_back({0.0f, 48.0f, {0, 1, 0, 1}});   // within range, north
    ui::DrawList list;
    map.Draw(list);
    const std::vector<core::RoundedRectData> dots = Payloads<core::RoundedRectData>(list);
    ASSERT_EQ(dots.size(), 3u);  // the disc and two blips
    EXPECT_EQ(dots[0].radius, 100.0f);
    // Adding 3, half a dot's size, turns its corner into its centre. At 300 units with a range of
    // 100 the blip would fall outside, so it is pulled in to 96 from the centre.
    EXPECT_NEAR(dots[1].rect.x + 3.0f, 102.0f + 96.0f, 1e-3);  // on the rim, radius - 4
    EXPECT_NEAR(dots[1].rect.y + 3.0f, 102.0f, 1e-3);
    // Within range, distances scale by 96 / 100, so 48 becomes 46.08. It is subtracted because
    // north is positive on the map while screen y grows downwards.
    EXPECT_NEAR(dots[2].rect.y + 3.0f, 102.0f - 48.0f * 96.0f / 100.0f, 1e-3);
    const std::vector<core::LineData> lines = Lines(list);
    // The arrow's three lines follow 32 others, so index 32 is the first of them.
    ASSERT_EQ(lines.size(), 32u + 3u);
    // Heading 90 points the arrow's tip to the right of the centre.
    EXPECT_NEAR(lines[32].from.x, 111.0f, 1e-3);
    // The tip lies nine units from the centre, level with it.
    EXPECT_NEAR(lines[32].from.y, 102.0f, 1e-3);
    const std::vector<core::TextData> letters = Texts(list);
    ASSERT_EQ(letters.size(), 4u);
    EXPECT_EQ(letters[0].text, "N");
    EXPECT_EQ(letters[0].position, glm::vec2(98, 102 - 86 - 8));
}

TEST(HudWidgets, SquadRowsShowOutDownedAndHealthColours) {
    screens::HUDSquadStatus squad("SquadStatus");
    squad.rect = {20, 160, 250, 180};
    squad.shown = true;
    using State = screens::SquadMemberState;
    // The fields are name, colour, health and state. The healths 0.9, 0.4 and 0.1 fall into the
    // green, yellow and red bands in turn.
    squad.entries = {{"Ada", {1, 1, 1, 1}, 0.9f, State::Alive},  {"Bo", {1, 1, 1, 1}, 0.4f, State::Alive},
                     {"Cy", {1, 1, 1, 1}, 0.1f, State::Alive},   {"Di", {0.8f, 0.6f, 0.4f, 1}, 0.0f, State::Out},
                     {"Ed", {1, 1, 1, 1}, 0.0f, State::Downed}};
    ui::DrawList list;
    squad.Draw(list);
    std::vector<glm::vec4> fills;
    for (const core::FilledRectData& fill : Payloads<core::FilledRectData>(list)) {
        fills.push_back(fill.color);
    }
    // header, then per alive row: bar, track, fill
    EXPECT_EQ(fills[3], glm::vec4(0.35f, 0.85f, 0.4f, 1));
    EXPECT_EQ(fills[6], glm::vec4(0.9f, 0.8f, 0.2f, 1));
    EXPECT_EQ(fills[9], glm::vec4(0.9f, 0.3f, 0.25f, 1));
    const std::vector<core::TextData> texts = Texts(list);
    // Text 0 is the header and 1 to 3 are the living members, so 4 is Di's name, drawn at half its
    // colour with alpha kept at 1. The state word follows its name, which puts OUT at 5 and DOWNED
    // at 7.
    EXPECT_EQ(texts[4].color, glm::vec4(0.4f, 0.3f, 0.2f, 1));
    EXPECT_EQ(texts[5].text, "OUT");
    EXPECT_EQ(texts[7].text, "DOWNED");
    squad.shown = false;
    ui::DrawList hidden;
    squad.Draw(hidden);
    // A squad that is not shown draws nothing at all, not even its header, although its entries
    // are still there.
    EXPECT_TRUE(hidden.Empty());
}

TEST(HudWidgets, SquadRowsKeepTheirStateClearOfTheName) {
    struct Case {
        const char* name;
        float stateX;  // where the bar starts
        bool ownLine;  // whether the bar sits on a line under the name
    };
    const float x = 20.0f;
    // A bar usually starts 84 in from the left. A longer name, drawn from 6 in, pushes it to the
    // name's end plus a gap of 10. When too little width would remain, the bar drops under the
    // name and starts at 6.
    const Case cases[] = {
        {"Ada", x + 84.0f, false},  // a short name keeps the bar at its usual place
        {"> Player   12 RO  3 CAP", x + 6.0f + ui::MeasureTextWidth("> Player   12 RO  3 CAP", 15.0f) + 10.0f, false},
        {"> Bartholomew-Long   12 RO  10 CAP", x + 6.0f, true},
    };
    for (const Case& c : cases) {
        screens::HUDSquadStatus squad("SquadStatus");
        squad.rect = {x, 160, 250, 180};
        squad.shown = true;
        // The second member is there to show where the next row begins, which has to allow for a
        // taller first row.
        squad.entries = {{c.name, {1, 1, 1, 1}, 1.0f, screens::SquadMemberState::Alive},
                         {"Bo", {1, 1, 1, 1}, 1.0f, screens::SquadMemberState::Alive}};
        ui::DrawList list;
        squad.Draw(list);
        const std::vector<core::FilledRectData> fills = Payloads<core::FilledRectData>(list);
        ASSERT_EQ(fills.size(), 7u) << c.name;  // header, then per row: row, track, fill
        const core::DrawRect row = fills[1].rect;
        const core::DrawRect track = fills[2].rect;
        EXPECT_FLOAT_EQ(track.x, c.stateX) << c.name;
        // Whatever its start, the bar ends six units inside the right edge, so a long name
        // shortens it.
        EXPECT_FLOAT_EQ(track.x + track.w, x + 250.0f - 6.0f) << c.name;
        const std::vector<core::TextData> texts = Texts(list);
        // Text 0 is the header, so the first member's name is at 1.
        const core::TextData& name = texts.at(1);
        const float nameRight = name.position.x + ui::MeasureTextWidth(name.text, name.size);
        const bool besideName = track.x >= nameRight;
        const bool underName = track.y >= name.position.y + name.size;
        EXPECT_TRUE(c.ownLine ? underName : besideName) << c.name;
        EXPECT_LE(track.y + track.h, row.y + row.h) << c.name << ": the bar stays in its row";
        // Fills 1 to 3 belong to the first row, so 4 is the background of the second.
        EXPECT_GE(fills[4].rect.y, row.y + row.h) << c.name << ": the next row starts below";
    }
}

}  // namespace
}  // namespace kavo::test
