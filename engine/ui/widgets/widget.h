#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/render/draw_command.h"

namespace kavo::ui {

class Button;
class DrawList;

/// Whether a widget is drawn, hit and laid out.
enum class Visibility : std::uint8_t {
    Visible = 0,    // laid out, drawn and hit
    Hidden = 1,     // laid out, but neither drawn nor hit
    Collapsed = 2,  // not even laid out
};

/// Space around or inside a widget's rect, in canvas units.
struct Edges {
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float left = 0.0f;
};

/// Edges of the same width on every side.
[[nodiscard]] constexpr Edges UniformEdges(float value) { return {value, value, value, value}; }

/// Base of the retained widget trees screens build when entered. A widget
/// owns its children; layout is recomputed on every draw from the parent's
/// rect (the box model: margin outside the rect, padding inside it), in
/// canvas units. Owners read and write the public fields directly. Main
/// thread only.
class Widget {
public:
    /// Takes the next id of the process-wide counter (from 1, never reused).
    explicit Widget(std::string name);
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    /// Places the widget in the parent's rect and lays out its visible and
    /// hidden children in its content rect.
    virtual void Layout(const core::DrawRect& parent);
    /// Appends the widget and its children; nothing unless visible.
    virtual void Draw(DrawList& list) const;
    /// This widget as a button, or null.
    [[nodiscard]] virtual Button* AsButton() { return nullptr; }

    /// Adopts a child (appended last) and returns it; null for a null child.
    Widget* AddChild(std::unique_ptr<Widget> child);

    /// Creates a child of type T in place and returns it.
    template <typename T, typename... Args>
    T* Add(Args&&... args) {
        auto child = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = child.get();
        AddChild(std::move(child));
        return raw;
    }

    /// The rect inside the padding.
    [[nodiscard]] core::DrawRect ContentRect() const;
    [[nodiscard]] bool IsVisible() const { return visibility == Visibility::Visible; }

    std::int32_t id = 0;
    std::string name;
    core::DrawRect rect;  // written by layout, or by the owner for panels
    Edges padding;
    Edges margin;
    Visibility visibility = Visibility::Visible;
    Widget* parent = nullptr;                       // null for a root
    std::vector<std::unique_ptr<Widget>> children;  // in insertion (drawing) order
    // Canvas units the widget takes along the axis of a stack panel that holds
    // it; 0 takes an equal share of what the fixed children leave.
    float stackLength = 0.0f;

protected:
    /// The base rule's own rect inside the parent: the parent minus the margin.
    [[nodiscard]] core::DrawRect MarginRect(const core::DrawRect& parent) const;
    /// Lays out every child that is not collapsed in the given rect.
    void LayoutChildrenIn(const core::DrawRect& content);
    void DrawChildren(DrawList& list) const;
};

/// The deepest, topmost visible widget under the point (edges inclusive):
/// children are tried last to first before their parent. Null when the root
/// is null or not visible, or nothing is hit.
[[nodiscard]] Widget* HitTestWidgets(Widget* root, float x, float y);

}  // namespace kavo::ui
