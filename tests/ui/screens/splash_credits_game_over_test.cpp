// The splash, credits and game-over screens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/data/localization.h"
#include "engine/core/data/string_table.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/screens/credits_screen.h"
#include "engine/ui/screens/game_over_screen.h"
#include "engine/ui/screens/splash_screen.h"
#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/progress_bar.h"
#include "engine/ui/widgets/stack_panel.h"
#include "tests/common/log_capture.h"
#include "tests/ui/screens/screen_frames.h"

namespace kavo::test {
namespace {

TEST(SplashTest, StatusAndBarFollowTheMinimumDuration) {
    // The expected bar is the larger of at / 2.0 and the floor, capped at 1: 0.5 s gives 0.25, but
    // 0.8 with a floor of 0.8. The status follows the time alone, so that same floor leaves it at
    // "Initializing engine...".
    struct Case {
        double at;
        float floor;
        const char* status;
        float bar;
        int finishedRuns;
    };
    const Case cases[] = {
        {0.5, 0.0f, "Initializing engine...", 0.25f, 0}, {1.0, 0.0f, "Loading core systems...", 0.5f, 0},
        {1.5, 0.0f, "Preparing assets...", 0.75f, 0},    {2.0, 0.0f, "Ready", 1.0f, 1},
        {0.5, 0.8f, "Initializing engine...", 0.8f, 0},  {3.0, 0.0f, "Ready", 1.0f, 1},
    };
    for (const Case& c : cases) {
        // A new capture for each case, or the "elapsed" line of a finished case would be found in
        // a later unfinished one.
        LogCapture log;
        screens::SplashScreen splash;
        int runs = 0;
        splash.SetOnFinished([&runs] { ++runs; });
        splash.OnEnter();
        splash.progressFloor = c.floor;
        // Steps of 0.25 add up exactly in binary, so 2.0 takes eight updates. The 3.0 case runs
        // four more after the finish, which must not run the action again.
        for (double t = 0.0; t < c.at - 1e-9; t += 0.25) {
            splash.Update(0.25);
        }
        splash.Update(0.0);  // a later frame must not finish it again
        EXPECT_EQ(splash.GetStatus()->text, c.status) << c.at;
        EXPECT_FLOAT_EQ(splash.GetProgressBar()->value, c.bar) << c.at;
        EXPECT_EQ(runs, c.finishedRuns) << c.at;
        EXPECT_EQ(log.Has("SplashScreen: minimum duration elapsed"), c.finishedRuns == 1);
        EXPECT_TRUE(log.Has("SplashScreen: entered (min duration=2.0s)"));
    }
}

TEST(CreditsTest, TheDefaultListIsThirtyTwoLinesAndFinishesPastItsHeightAndTheCanvas) {
    LogCapture log;
    screens::CreditsScreen credits;
    int runs = 0;
    credits.SetOnFinished([&runs] { ++runs; });
    credits.OnEnter();
    EXPECT_TRUE(log.Has("CreditsScreen: entered (32 entries)"));
    EXPECT_EQ(credits.GetEntryBox()->children.size(), 32u);
    EXPECT_FLOAT_EQ(credits.GetContentHeight(), 1058.0f);
    // At 40 units a second, 534 frames of 0.1 s scroll 2136 units, just short of the 1058 of
    // content plus the 1080 of canvas, 2138. The next frame reaches 2140 and finishes; the one
    // after it checks that the action is not repeated. A change to the default list or the speed
    // moves this frame count.
    for (int frame = 0; frame < 534; ++frame) {
        credits.Update(0.1);
    }
    EXPECT_EQ(runs, 0) << "offset " << credits.GetScrollOffset();
    credits.Update(0.1);
    credits.Update(0.1);
    EXPECT_EQ(runs, 1) << "offset " << credits.GetScrollOffset();
    EXPECT_TRUE(log.Has("CreditsScreen: finished scrolling"));
}

TEST(CreditsTest, TheListRisesWithTheOffset) {
    screens::CreditsScreen credits;
    credits.OnEnter();
    // Taken once and read after every draw, so the entry widgets must not be rebuilt while the
    // list scrolls.
    const ui::Widget& first = *credits.GetEntryBox()->children.front();
    std::vector<float> tops;
    for (int second = 0; second < 3; ++second) {
        // The times add up to 0.5, 5.5 and 10.5 s, which at 40 units a second gives offsets of 20,
        // 220 and 420.
        credits.Update(second == 0 ? 0.5 : 5.0);
        ui::DrawList list;
        credits.Draw(list);
        tops.push_back(first.rect.y);
    }
    // At offset 0 the first line would start at the canvas's bottom edge, 1080, and it rises by
    // the offset.
    EXPECT_FLOAT_EQ(tops[0], 1080.0f - 20.0f);
    EXPECT_FLOAT_EQ(tops[1], 1080.0f - 220.0f);
    EXPECT_FLOAT_EQ(tops[2], 1080.0f - 420.0f);
    // Every line starts where the lines above it end by their counted
    // heights (header 44, name 30, spacer 32), so none runs into the next.
    float expected = tops[2];
    for (const auto& line : credits.GetEntryBox()->children) {
        EXPECT_NEAR(line->rect.y, expected, 1e-3f) << line->name;
        expected += line->name == "CreditsHeader" ? 44.0f : line->name == "CreditsName" ? 30.0f : 32.0f;
    }
    // The height that decides when scrolling ends must equal the sum of the line heights, or the
    // credits would finish too early or too late.
    EXPECT_NEAR(expected - tops[2], credits.GetContentHeight(), 1e-3f);
}

TEST(CreditsTest, SkippingTwiceRunsTheActionOnceAndArrowsSetTheSpeed) {
    LogCapture log;
    screens::CreditsScreen credits;
    int runs = 0;
    credits.SetOnFinished([&runs] { ++runs; });
    credits.OnEnter();
    ScreenFrames frames(credits);
    frames.Frame(0, 0, false, {core::KeyCode::Down});
    EXPECT_EQ(credits.speed, 120.0f);
    frames.Frame(0, 0, false, {core::KeyCode::Up});
    EXPECT_EQ(credits.speed, 40.0f);
    frames.Tap(core::KeyCode::Escape);
    // The second skip: a click counts as one too, but the action has already run.
    frames.Click(500, 500);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(log.Has("CreditsScreen: skipped"));
    // 4000 units at the restored speed, far past the end, so reaching the end after a skip must
    // not run the action either.
    credits.Update(100.0);
    EXPECT_EQ(runs, 1);
}

// The engine's strings, looked up while the object lives.
class EngineStrings {
public:
    EngineStrings() {
        m_table.AddEngineStrings();
        // The localization is given the table's address, so the table must stay in place until it
        // is removed.
        core::Localization::Get().AddTable(&m_table);
    }
    // Runs before m_table is destroyed, so no pointer to a dead table is left behind, and later
    // tests see the bare keys again.
    ~EngineStrings() { core::Localization::Get().RemoveTable(&m_table); }
    // A copy would have a table of its own that was not added here, yet its destructor would try
    // to remove it.
    EngineStrings(const EngineStrings&) = delete;
    EngineStrings& operator=(const EngineStrings&) = delete;

private:
    core::StringTable m_table;
};

TEST(GameOverTest, CauseAndTipOnlyWhenGivenAndButtonsFromTheLocalization) {
    const EngineStrings strings;
    struct Case {
        const char* cause;
        const char* tip;
        bool hasCause;
        bool hasTip;
    };
    for (const Case& c : {Case{"", "", false, false}, Case{"Knocked off the ruins by Ada", "Stay near the centre", true,
                                                           true}}) {
        screens::GameOverScreen screen;
        // Set before OnEnter, since the widgets for them are looked up in the tree right after it.
        screen.cause = c.cause;
        screen.tip = c.tip;
        screen.OnEnter();
        const ui::Widget& root = *screen.GetRoot();
        EXPECT_EQ(static_cast<const ui::Label*>(FindWidget(root, "GameOverMessage"))->text, "YOU DIED");
        // With an empty text the widget is missing from the tree, not merely blank.
        EXPECT_EQ(FindWidget(root, "GameOverCause") != nullptr, c.hasCause);
        EXPECT_EQ(FindWidget(root, "GameOverTip") != nullptr, c.hasTip);
        EXPECT_EQ(screen.GetRespawnButton()->label, "Respawn");
        EXPECT_EQ(screen.GetLoadButton()->label, "Load Last Save");
        EXPECT_EQ(screen.GetQuitButton()->label, "Quit to Menu");
    }
}

TEST(GameOverTest, APressOnAButtonRunsItOnceAndAMissingKeyShowsItself) {
    LogCapture log;
    screens::GameOverScreen screen;
    std::vector<std::string> calls;
    screen.SetOnRespawn([&calls] { calls.emplace_back("respawn"); });
    screen.SetOnLoadLast([&calls] { calls.emplace_back("load"); });
    screen.SetOnQuitToMenu([&calls] { calls.emplace_back("quit"); });
    screen.OnEnter();
    ui::DrawList list;
    // The clicks below aim at the buttons' rects, so a frame is drawn before these are read.
    screen.Draw(list);
    ScreenFrames frames(screen);
    const ui::Button& load = *screen.GetLoadButton();
    frames.Frame(load.rect.x + 5, load.rect.y + 5, true);
    frames.Frame(load.rect.x + 5, load.rect.y + 5, true);  // held: once
    frames.Frame(load.rect.x + 5, load.rect.y + 5, false);
    frames.Click(*screen.GetQuitButton());
    frames.Click(*screen.GetRespawnButton());
    // Outside the three buttons, so it must add no call.
    frames.Click(5, 5);
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "quit", "respawn"}));
    EXPECT_TRUE(log.Has("GameOver: Load Last Save clicked"));
    EXPECT_TRUE(log.Has("GameOver: Quit to Menu clicked"));
    EXPECT_TRUE(log.Has("GameOver: Respawn clicked"));
    // No table holds the keys here.
    EXPECT_EQ(screen.GetRespawnButton()->label, "ui.gameover.respawn");
    // This label's key belongs to the pause texts, so changing that string changes this button as
    // well.
    EXPECT_EQ(screen.GetQuitButton()->label, "ui.pause.quit_to_menu");
}

}  // namespace
}  // namespace kavo::test
