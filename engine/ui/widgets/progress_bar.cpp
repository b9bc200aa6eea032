#include "engine/ui/widgets/progress_bar.h"

#include "engine/ui/draw_list.h"

namespace kavo::ui {

void ProgressBar::Draw(DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    list.AddFilledRect(rect, backgroundColor);
    list.AddFilledRect({rect.x, rect.y, value * rect.w, rect.h}, fillColor);
    DrawChildren(list);
}

}  // namespace kavo::ui
