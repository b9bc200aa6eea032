// A menu over the HUD, drawn by the renderer and compared with a baseline.
#include <gtest/gtest.h>

#include "engine/core/input/input_system.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/screens/hud/hud_minimap.h"
#include "engine/ui/screens/hud_screen.h"
#include "engine/ui/screens/menu_screen.h"
#include "tests/ui/canvas_capture.h"

namespace kavo::test {
namespace {

TEST(ScreensScreenshot, MenuOverHudMatchesItsBaseline) {
    screens::HUDScreen hud;
    // The heading, like every other value in this scene, is a fixed number, so each run draws the
    // same picture.
    hud.heading = 20.0f;
    hud.OnEnter();
    hud.minimap->blips.push_back({30.0f, 40.0f, {1.0f, 0.3f, 0.3f, 1.0f}});
    hud.ShowBanner("ORLITH CAPTURED", 0.0f);
    hud.AddMessage("Ada knocked Bo off the ruins", {1.0f, 0.6f, 0.3f, 1.0f});
    hud.AddMessage("Cy captured the east orlith", {0.4f, 0.8f, 1.0f, 1.0f});
    hud.AddMessage("Di rejoined", {0.9f, 0.9f, 0.9f, 1.0f});
    hud.squadShown = true;
    using State = screens::SquadMemberState;
    hud.squad = {{"Ada", {0.4f, 0.8f, 1.0f, 1.0f}, 0.8f, State::Alive},
                 {"Bo", {0.4f, 0.8f, 1.0f, 1.0f}, 0.0f, State::Downed},
                 {"Cy", {0.4f, 0.8f, 1.0f, 1.0f}, 0.0f, State::Out}};
    // A step of zero seconds lets the HUD update without time passing, so the banner and messages
    // are drawn at age zero.
    hud.Update(0.0);

    // A backdrop of 0.6 is below the 0.8 from which a menu counts as opaque, so the HUD still
    // shows through it.
    screens::MenuScreen menu(64, "PAUSED", 0.6f);
    menu.SetStatus([] { return "Match 3 - 02:41 left"; });
    menu.SetInfo({"Hold the orliths to charge your spire.", "Knock rivals off the ruins."});
    menu.AddItem("Resume", [] {});
    menu.AddItem("Quit to Menu", [] {});
    menu.AddOption("Volume", [] { return "80%"; }, [](std::int32_t) {});
    menu.SetOnBack([] {});
    menu.OnEnter();
    core::InputSystem input;
    menu.HandleInput(input, 1, 1, 0, 0, false);  // primes
    input.BeginFrame();
    // Down goes from up to held after the priming frame, so the selection moves once, from row 0
    // (Resume) to row 1 (Quit to Menu).
    input.SetKeyDown(core::KeyCode::Down, true);
    menu.HandleInput(input, 1, 1, 0, 0, false);
    // Stops here on a wrong selection, which would otherwise show up only as a picture mismatch.
    ASSERT_EQ(menu.GetSelected(), 1);

    ui::DrawList list;
    hud.covered = true;  // as the screen manager marks a screen drawn under another
    // Both screens share one list, and the HUD goes in first so that the menu lies over it.
    hud.Draw(list);
    menu.Draw(list);
    TempDir dir;
    CaptureCanvas(list.commands, dir / "menu_over_hud.png");
    ExpectMatchesBaseline(dir / "menu_over_hud.png", "menu_over_hud");
}

}  // namespace
}  // namespace kavo::test
