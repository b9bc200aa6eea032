/*
 * Carries the tree shared by the widgets: layout passes rects down from parent to child, and
 * drawing goes through the children first to last. Hit testing goes the other way, last to first,
 * so the sibling drawn on top is found first.
 */
#include "engine/ui/widgets/widget.h"

#include "engine/ui/draw_list.h"

namespace kavo::ui {
namespace {

// Widgets live on the main thread only, so a plain counter serves.
std::int32_t g_nextWidgetId = 1;

}  // namespace

Widget::Widget(std::string widgetName) : id(g_nextWidgetId++), name(std::move(widgetName)) {}

Widget::~Widget() = default;

core::DrawRect Widget::MarginRect(const core::DrawRect& p) const {
    return {p.x + margin.left, p.y + margin.top, p.w - margin.left - margin.right, p.h - margin.top - margin.bottom};
}

core::DrawRect Widget::ContentRect() const {
    return {rect.x + padding.left, rect.y + padding.top, rect.w - padding.left - padding.right,
            rect.h - padding.top - padding.bottom};
}

void Widget::LayoutChildrenIn(const core::DrawRect& content) {
    for (const auto& child : children) {
        if (child->visibility != Visibility::Collapsed) {
            child->Layout(content);
        }
    }
}

void Widget::Layout(const core::DrawRect& parentRect) {
    rect = MarginRect(parentRect);
    LayoutChildrenIn(ContentRect());
}

void Widget::DrawChildren(DrawList& list) const {
    for (const auto& child : children) {
        child->Draw(list);
    }
}

void Widget::Draw(DrawList& list) const {
    if (IsVisible()) {
        DrawChildren(list);
    }
}

Widget* Widget::AddChild(std::unique_ptr<Widget> child) {
    if (!child) {
        return nullptr;
    }
    // The parent link is set before the move, which leaves child null.
    child->parent = this;
    children.push_back(std::move(child));
    // The pointer stays valid when the vector grows, since the widget itself does not move.
    return children.back().get();
}

Widget* HitTestWidgets(Widget* root, float x, float y) {
    if (root == nullptr || !root->IsVisible()) {
        return nullptr;
    }
    // Children are tried before this widget's own rect is checked, so a child that reaches outside
    // its parent can still be hit.
    for (auto it = root->children.rbegin(); it != root->children.rend(); ++it) {
        if (Widget* hit = HitTestWidgets(it->get(), x, y)) {
            return hit;
        }
    }
    const core::DrawRect& r = root->rect;
    if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h) {
        return root;
    }
    return nullptr;
}

}  // namespace kavo::ui
