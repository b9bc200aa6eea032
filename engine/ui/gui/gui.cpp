/*
 * Runs the frame cycle of an immediate-mode interface. BeginFrame copies the input and empties the
 * per-frame registries, widget calls then fill them and the draw list, and EndFrame settles
 * popups, focus, drag and the active id from what was registered. Open popups, focus, the drag and
 * the per-id maps outlive the frame, while popup areas, seen ids and the focus order must be
 * reported again each time. The tooltip and drag label are drawn last so they lie over everything
 * else.
 */
#include "engine/ui/gui/gui.h"

#include <algorithm>

#include "engine/core/input/input_codes.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_time.h"
#include "engine/rhi/font.h"

namespace kavo::ui {
namespace {

// The monotonic reading of the process's first Gui frame.
double g_firstFrameTime = -1.0;

// All four edges count as inside, so a point exactly on the border is a hit.
bool Contains(const core::DrawRect& r, float x, float y) {
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

bool KeyPressed(const GuiInput& input, core::KeyCode key) {
    return input.keysPressed[static_cast<std::size_t>(key)];
}

constexpr std::size_t kLeft = static_cast<std::size_t>(GuiMouseButton::Left);

}  // namespace

Gui::Gui() : m_style(GuiStyle::Dark()) {}

void Gui::Initialize(const rhi::Font* font) {
    m_font = font;
    core::Log(core::LogLevel::Info, "Editor", "Gui: initialized");
}

// BeginFrame does not reset the stack: an entry stays until CloseTopPopup pops it or a press
// outside the popup areas clears them all.
void Gui::PushPopup(std::int32_t id, const core::DrawRect& rect) {
    m_popupStack.push_back({id, rect});
    m_openPopups.insert(id);
    m_popupActive = true;
}

void Gui::SetTooltip(std::string text) {
    m_tooltipRequested = true;
    m_tooltipText = std::move(text);
}

void Gui::BeginDrag(std::vector<std::uint8_t> payload, std::string label) {
    m_dragActive = true;
    m_dragPayload = std::move(payload);
    m_dragLabel = std::move(label);
}

void Gui::BeginFrame(const GuiInput& input, float width, float height) {
    m_input = input;
    m_displayWidth = width;
    m_displayHeight = height;

    ++m_frameCount;
    const double now = pal::GetTimeSeconds();
    // The start time is shared by every Gui in the process, and a negative value means it is not
    // set yet. The difference is taken in double and only then narrowed, so the float holds a
    // small number.
    if (g_firstFrameTime < 0.0) {
        g_firstFrameTime = now;
    }
    m_time = static_cast<float>(now - g_firstFrameTime);
    // Taken before any widget runs, so widgets can still tell who was active when the frame began
    // after SetActiveId changes the current id.
    m_activeIdAtFrameStart = m_activeId;

    m_drawList.Clear();
    m_hotId = 0;
    m_tooltipRequested = false;
    m_tooltipText.clear();
    m_closeTopRequested = false;
    m_popupAreas.clear();
    m_deferredRanges.clear();

    const bool tab = KeyPressed(m_input, core::KeyCode::Tab);
    m_focusNext = tab && !m_input.shift;
    m_focusPrevious = tab && m_input.shift;

    m_focusOrder.clear();
    m_layoutStack.clear();
    m_layoutStack.push_back({{0.0f, 0.0f, width, height}});

    // Requests made during the last frame take effect here, so a popup is open for the whole of a
    // frame and never from the middle of one.
    m_openPopups.insert(m_popupsToOpen.begin(), m_popupsToOpen.end());
    m_popupsToOpen.clear();
    m_seenIds.clear();
}

void Gui::ClosePopupsOutsideAreas() {
    // Only a fresh left press can dismiss popups, and only when at least one popup reported its
    // area this frame; holding the button does nothing.
    if (!m_input.mousePressed[kLeft] || m_popupAreas.empty()) {
        return;
    }
    const bool inside = std::any_of(m_popupAreas.begin(), m_popupAreas.end(), [this](const auto& area) {
        return Contains(area.second, m_input.mouseX, m_input.mouseY);
    });
    if (inside) {
        return;
    }
    for (const auto& [id, rect] : m_popupAreas) {
        m_openPopups.erase(id);
    }
    m_popupAreas.clear();
    m_popupStack.clear();
    m_popupActive = false;
}

void Gui::CloseTopPopup() {
    if (m_popupStack.empty()) {
        return;
    }
    m_openPopups.erase(m_popupStack.back().id);
    m_popupStack.pop_back();
    if (m_popupStack.empty()) {
        m_popupActive = false;
    }
}

void Gui::CycleFocus() {
    if (m_focusOrder.empty() || (!m_focusNext && !m_focusPrevious)) {
        return;
    }
    const auto n = static_cast<std::int64_t>(m_focusOrder.size());
    const auto it = std::find(m_focusOrder.begin(), m_focusOrder.end(), m_focusedId);
    if (it == m_focusOrder.end()) {
        // Nothing of this frame's order is focused: forward starts at the
        // first entry, backward at the last.
        m_focusedId = m_focusNext ? m_focusOrder.front() : m_focusOrder.back();
        return;
    }
    const std::int64_t p = it - m_focusOrder.begin();
    // Adding n before the remainder keeps it from going negative: with three entries, stepping
    // back from p = 0 gives (0 - 1 + 3) % 3 = 2, the last one.
    const std::int64_t next = m_focusNext ? (p + 1) % n : (p - 1 + n) % n;
    m_focusedId = m_focusOrder[static_cast<std::size_t>(next)];
}

// Judges by this frame's seen ids alone, so a widget that is not marked in the pruning frame loses
// its stored state even if it was marked in the frame before.
void Gui::PruneIdState() {
    const auto unseen = [this](const auto& entry) { return !m_seenIds.contains(entry.first); };
    std::erase_if(floatState, unseen);
    std::erase_if(intState, unseen);
    std::erase_if(textState, unseen);
}

void Gui::DrawTooltip() {
    if (!m_tooltipRequested || m_tooltipText.empty() || m_font == nullptr) {
        return;
    }
    const float size = m_style.sizes[kGuiSizeTooltipText];
    const glm::vec2 extent = m_font->MeasureText(m_tooltipText, size);
    const float mx = m_input.mouseX;
    const float my = m_input.mouseY;
    // The box starts 8 pixels from the pointer and the text 12, which leaves a margin of 4 on each
    // side of the measured text.
    const core::DrawRect box{mx + 8.0f, my + 8.0f, extent.x + 8.0f, extent.y + 8.0f};
    m_drawList.AddRect(box, m_style.colors[kGuiColorPopupBackground], m_style.sizes[kGuiSizeBoxRadius]);
    const glm::vec4& edge = m_style.colors[kGuiColorTooltipEdge];
    m_drawList.AddLine({box.x, box.y}, {box.x + box.w, box.y}, edge, 1.0f);
    m_drawList.AddLine({box.x, box.y + box.h}, {box.x + box.w, box.y + box.h}, edge, 1.0f);
    m_drawList.AddText(m_tooltipText, {mx + 12.0f, my + 12.0f}, size, m_style.colors[kGuiColorText]);
}

void Gui::DrawDragLabel() {
    if (!m_dragActive || m_dragLabel.empty()) {
        return;
    }
    std::string text = "[" + m_dragLabel + "]";
    const float textSize = m_style.sizes[kGuiSizeDragText];
    float width = 0.0f;
    if (m_font == nullptr) {
        // Without a font the width is estimated at half the tooltip text size per byte: at size
        // 17, "[ab]" comes to 17 * 0.5 * 4 = 34 pixels.
        width = m_style.sizes[kGuiSizeTooltipText] * 0.5f * static_cast<float>(text.size());
    } else if (m_font->loaded && m_font->pixelHeight > 0.0f) {
        const std::size_t lineStart = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
        for (std::size_t i = lineStart; i < text.size(); ++i) {
            width += m_font->GlyphOf(text[i]).xAdvance * textSize / m_font->pixelHeight;
        }
    }
    const float mx = m_input.mouseX;
    const float my = m_input.mouseY;
    m_drawList.AddRect({mx + 12.0f, my, width + 8.0f, m_style.sizes[kGuiSizeTooltipText] + 8.0f},
                       m_style.colors[kGuiColorPopupBackground], m_style.sizes[kGuiSizeBoxRadius]);
    m_drawList.AddText(std::move(text), {mx + 16.0f, my + 4.0f}, textSize, m_style.colors[kGuiColorText]);
}

void Gui::EndFrame() {
    ClosePopupsOutsideAreas();
    if (m_closeTopRequested) {
        CloseTopPopup();
    }
    // Escape undoes one thing at a time: it first drops the focus, and only with nothing focused
    // does it close the top popup.
    if (KeyPressed(m_input, core::KeyCode::Escape)) {
        if (m_focusedId != 0) {
            m_focusedId = 0;
        } else {
            CloseTopPopup();
        }
    }
    // The drag and, further down, the active id are released only here, so widgets that ran during
    // the release frame could still see both and act on the drop.
    if (m_dragActive && m_input.mouseReleased[kLeft]) {
        m_dragActive = false;
        m_dragPayload.clear();
        m_dragLabel.clear();
    }
    CycleFocus();
    if (m_input.mouseReleased[kLeft]) {
        m_activeId = 0;
    }
    if (m_frameCount != 0 && m_frameCount % kPruneInterval == 0) {
        PruneIdState();
    }
    // Must come before the tooltip and drag label: the moved commands go to the end of the list,
    // and would otherwise cover both.
    if (!m_deferredRanges.empty()) {
        m_drawList.MoveRangesToBack(m_deferredRanges);
    }
    DrawTooltip();
    DrawDragLabel();
}

}  // namespace kavo::ui
