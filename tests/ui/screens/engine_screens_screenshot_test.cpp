// The engine's splash, credits, game-over, inventory and dialogue screens,
// drawn by the renderer and compared with their baselines.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/data/localization.h"
#include "engine/core/data/string_table.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/screens/credits_screen.h"
#include "engine/ui/screens/dialogue_screen.h"
#include "engine/ui/screens/game_over_screen.h"
#include "engine/ui/screens/inventory_screen.h"
#include "engine/ui/screens/splash_screen.h"
#include "engine/ui/widgets/panel.h"
#include "tests/ui/canvas_capture.h"
#include "tests/ui/screens/screen_frames.h"

namespace kavo::test {
namespace {

// One row of the suite: a picture's name and the function that builds its screen. The maker hands
// over ownership, so the test can draw the screen after the maker has returned.
struct Picture {
    // Serves as the PNG's file name, the baseline's name and the suffix of the test's name, so it
    // must be unique and hold just letters, digits and underscores.
    const char* name;
    // Enters the screen and brings it to the state the picture shows.
    std::function<std::unique_ptr<screens::Screen>()> make;
};

std::unique_ptr<screens::Screen> SplashAtOneSecond() {
    auto splash = std::make_unique<screens::SplashScreen>();
    splash->OnEnter();
    splash->Update(1.0);
    return splash;
}

std::unique_ptr<screens::Screen> CreditsAfterTwentySeconds() {
    auto credits = std::make_unique<screens::CreditsScreen>();
    credits->OnEnter();
    // Time is fed in twenty steps of one second, not in a single step of twenty.
    for (int second = 0; second < 20; ++second) {
        credits->Update(1.0);
    }
    return credits;
}

std::unique_ptr<screens::Screen> GameOverWithCauseAndTip() {
    auto screen = std::make_unique<screens::GameOverScreen>();
    // Both texts are set before OnEnter, as the other makers do with their content.
    screen->cause = "Knocked off the ruins by Ada";
    screen->tip = "Tip: stay near the spire when the storm rises";
    screen->OnEnter();
    return screen;
}

std::unique_ptr<screens::Screen> InventoryWithThreeItems() {
    // Static because the returned screen keeps pointers to it through shown and modified; a plain
    // local would be gone by the time the test draws.
    static screens::InventoryData data;
    data.slotCount = 32;
    // The values are item id, count and an extra number, so slot 9 holds five of item 3.
    data.slots[0] = {1, 1, 0};
    data.slots[1] = {2, 1, 0};
    data.slots[9] = {3, 5, 0};
    auto screen = std::make_unique<screens::InventoryScreen>();
    screen->catalogue = {{1, "Spear", "A long reach.", "Weapon", 2.5f, 10},
                         {2, "Tonic", "Heals a little.", "Consumable", 0.2f, 3},
                         {3, "Flint", "Sparks.", "Material", 0.1f, 1}};
    screen->shown = &data;
    screen->modified = &data;
    screen->OnEnter();
    ui::DrawList layout;
    // Cells get their rectangles from a draw, so this must come before the click is aimed.
    screen->Draw(layout);
    // A copy of the rectangle, which stays usable whatever the click does to the cell.
    const core::DrawRect cell = screen->GetCell(0)->rect;
    ScreenFrames frames(*screen);
    frames.Click(cell.x + cell.w / 2, cell.y + cell.h / 2);  // selects the spear
    // An update follows the selection so that the detail text can catch up; zero seconds means
    // that no time passes.
    screen->Update(0.0);
    return screen;
}

std::unique_ptr<screens::Screen> DialogueWithTwoChoices() {
    auto screen = std::make_unique<screens::DialogueScreen>();
    screen->speaker = "Warden Ilse";
    screen->text = "The storm reaches the ruins at dusk. Will you hold the east orlith or fall back?";
    screen->choices = {{"Hold the east orlith"}, {"Fall back to the spire"}};
    screen->OnEnter();
    // The line has 80 characters and needs two seconds at 40 a second, so three seconds show it in
    // full.
    screen->Update(3.0);
    return screen;
}

class EngineScreensScreenshot : public ::testing::TestWithParam<Picture> {};

TEST_P(EngineScreensScreenshot, MatchesItsBaseline) {
    core::StringTable strings;
    strings.AddEngineStrings();
    // The table is registered before the maker runs and removed before drawing, so text that
    // depends on it has to be looked up while the screen is being made. Localization is shared by
    // the process and is given the address of a local, hence the removal within this test.
    core::Localization::Get().AddTable(&strings);
    const std::unique_ptr<screens::Screen> screen = GetParam().make();
    core::Localization::Get().RemoveTable(&strings);
    ui::DrawList list;
    screen->Draw(list);
    TempDir dir;
    const std::string file = std::string(GetParam().name) + ".png";
    // The capture must be written first, since the comparison reads the same path.
    CaptureCanvas(list.commands, dir / file);
    ExpectMatchesBaseline(dir / file, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Screens, EngineScreensScreenshot,
                         ::testing::Values(Picture{"splash", SplashAtOneSecond},
                                           Picture{"credits", CreditsAfterTwentySeconds},
                                           Picture{"game_over", GameOverWithCauseAndTip},
                                           Picture{"inventory", InventoryWithThreeItems},
                                           Picture{"dialogue", DialogueWithTwoChoices}),
                         [](const ::testing::TestParamInfo<Picture>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kavo::test
