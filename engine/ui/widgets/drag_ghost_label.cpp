/*
 * The empty override stops the inherited layout from overwriting the hand-set rect.
 */
#include "engine/ui/widgets/drag_ghost_label.h"

namespace kavo::ui {

void DragGhostLabel::Layout(const core::DrawRect&) {}

}  // namespace kavo::ui
