#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/render/draw_command.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/gui/gui_input.h"
#include "engine/ui/gui/gui_style.h"

namespace kavo::rhi {
class Font;
}

namespace kavo::ui {

/// An open popup: its widget id and the area it covers (window pixels).
struct GuiPopup {
    std::int32_t id = 0;
    core::DrawRect rect;
};

/// One entry of the Gui's layout stack: the region widgets flow into.
struct GuiLayoutEntry {
    core::DrawRect region;
};

/// The engine's immediate-mode interface context, in window pixels: a style,
/// the frame's input, active and focused widget ids, popups, a tooltip, a
/// drag payload, deferred draw ranges and per-id state, and its own draw
/// list, rebuilt every frame between BeginFrame and EndFrame. Widget calls
/// fill the registries through the Register/Request operations below. Main
/// thread only.
class Gui {
public:
    /// Prunes per-id state every this many frames.
    static constexpr std::uint32_t kPruneInterval = 300;

    Gui();

    /// Stores the font (null without a renderer or font) and logs "Gui: initialized".
    void Initialize(const rhi::Font* font);
    /// Replaces the whole style.
    void SetStyle(const GuiStyle& style) { m_style = style; }
    [[nodiscard]] const GuiStyle& GetStyle() const { return m_style; }

    /// Starts a frame: copies the input, resets the frame's registries and
    /// pushes the root layout entry with the display size (window pixels).
    void BeginFrame(const GuiInput& input, float width, float height);
    /// Ends the frame: popups, Escape, drag end, focus cycling, active
    /// release, pruning, deferred ranges, tooltip and drag label, in that order.
    void EndFrame();
    /// The frame's commands in window pixels; valid until the next BeginFrame.
    [[nodiscard]] const DrawList& GetDrawList() const { return m_drawList; }
    [[nodiscard]] DrawList& GetDrawList() { return m_drawList; }

    // --- what widget calls register during a frame ---------------------------
    /// Appends a focusable widget to this frame's focus order.
    void RegisterFocusable(std::int32_t id) { m_focusOrder.push_back(id); }
    /// Marks an id as seen this frame (its per-id state survives pruning).
    void MarkSeen(std::int32_t id) { m_seenIds.insert(id); }
    /// Asks for a popup to open at the next BeginFrame.
    void RequestPopupOpen(std::int32_t id) { m_popupsToOpen.insert(id); }
    /// Pushes an open popup on the popup stack.
    void PushPopup(std::int32_t id, const core::DrawRect& rect);
    /// Records the area a popup covers this frame (clicks outside every area close popups).
    void SetPopupArea(std::int32_t id, const core::DrawRect& rect) { m_popupAreas[id] = rect; }
    /// Asks for the top popup to close at the end of the frame.
    void RequestCloseTopPopup() { m_closeTopRequested = true; }
    /// Shows a tooltip at the pointer this frame.
    void SetTooltip(std::string text);
    /// Starts a drag carrying the payload, shown at the pointer as "[label]".
    void BeginDrag(std::vector<std::uint8_t> payload, std::string label);
    /// Moves commands [first, end) of this frame behind all others at EndFrame.
    void DeferRange(DrawRange range) { m_deferredRanges.push_back(range); }
    void SetActiveId(std::int32_t id) { m_activeId = id; }
    void SetFocusedId(std::int32_t id) { m_focusedId = id; }

    // --- state -----------------------------------------------------------------
    [[nodiscard]] const GuiInput& GetInput() const { return m_input; }
    [[nodiscard]] std::uint32_t GetFrameCount() const { return m_frameCount; }
    [[nodiscard]] float GetTime() const { return m_time; }
    [[nodiscard]] std::int32_t GetActiveId() const { return m_activeId; }
    [[nodiscard]] std::int32_t GetActiveIdAtFrameStart() const { return m_activeIdAtFrameStart; }
    [[nodiscard]] std::int32_t GetFocusedId() const { return m_focusedId; }
    [[nodiscard]] bool FocusNextRequested() const { return m_focusNext; }
    [[nodiscard]] bool FocusPreviousRequested() const { return m_focusPrevious; }
    [[nodiscard]] const std::set<std::int32_t>& GetOpenPopups() const { return m_openPopups; }
    [[nodiscard]] const std::vector<GuiPopup>& GetPopupStack() const { return m_popupStack; }
    [[nodiscard]] bool IsPopupActive() const { return m_popupActive; }
    [[nodiscard]] bool IsDragActive() const { return m_dragActive; }
    [[nodiscard]] const std::string& GetThemeName() const { return m_themeName; }
    [[nodiscard]] const std::vector<GuiLayoutEntry>& GetLayoutStack() const { return m_layoutStack; }

    /// Per-id state kept across frames; entries of ids not seen in a pruning
    /// frame are dropped.
    std::unordered_map<std::int32_t, float> floatState;
    std::unordered_map<std::int32_t, std::int32_t> intState;
    std::unordered_map<std::int32_t, std::string> textState;

private:
    void ClosePopupsOutsideAreas();
    void CloseTopPopup();
    void CycleFocus();
    void PruneIdState();
    void DrawTooltip();
    void DrawDragLabel();

    GuiInput m_input;
    DrawList m_drawList;
    GuiStyle m_style;
    const rhi::Font* m_font = nullptr;
    float m_displayWidth = 0.0f;
    float m_displayHeight = 0.0f;

    std::uint32_t m_frameCount = 0;
    float m_time = 0.0f;  // seconds since the process's first BeginFrame

    std::int32_t m_activeId = 0;
    std::int32_t m_activeIdAtFrameStart = 0;
    std::int32_t m_focusedId = 0;
    std::int32_t m_hotId = 0;  // cleared at every BeginFrame

    std::vector<std::int32_t> m_focusOrder;
    bool m_focusNext = false;
    bool m_focusPrevious = false;

    std::set<std::int32_t> m_openPopups;
    std::set<std::int32_t> m_popupsToOpen;
    std::vector<GuiPopup> m_popupStack;  // top last
    std::map<std::int32_t, core::DrawRect> m_popupAreas;
    bool m_closeTopRequested = false;
    bool m_popupActive = false;

    bool m_tooltipRequested = false;
    std::string m_tooltipText;

    bool m_dragActive = false;
    std::vector<std::uint8_t> m_dragPayload;
    std::string m_dragLabel;

    std::vector<DrawRange> m_deferredRanges;
    std::unordered_set<std::int32_t> m_seenIds;
    std::vector<GuiLayoutEntry> m_layoutStack;
    std::string m_themeName = "Dark";
};

}  // namespace kavo::ui
