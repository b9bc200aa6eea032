/*
 * Supplies the defaults a screen inherits; Draw lays the tree out anew each time, so one rebuilt
 * between frames is placed before it is drawn.
 */
#include "engine/ui/screens/screen.h"

#include "engine/ui/canvas_letterbox.h"
#include "engine/ui/screens/screen_input.h"

namespace kavo::screens {

Screen::~Screen() = default;

void Screen::Update(double) {}

void Screen::Draw(ui::DrawList& list) {
    if (root) {
        root->Layout({0.0f, 0.0f, ui::kCanvasWidth, ui::kCanvasHeight});
        root->Draw(list);
    }
}

bool Screen::HandleInput(const ScreenInput&) { return false; }

bool Screen::IsOpaque() const { return false; }

}  // namespace kavo::screens
