/*
 * Runs a vertical list menu: it turns held keys, pad and mouse into press edges, moves one
 * selection, runs the owner's callbacks and draws the rows in canvas units. Hit testing and
 * drawing both take row positions from LayoutRows, so what is clicked matches what is seen. Since
 * callbacks may rebuild the menu that is calling them, there are two guards. Changes asked for
 * through Change wait until the outermost Draw or HandleInput ends, and edits made directly raise
 * m_rowsVersion, which tells HandleInput to stop reading rows.
 */
#include "engine/ui/screens/menu_screen.h"

#include <algorithm>
#include <cmath>

#include "engine/core/input/input_system.h"
#include "engine/ui/canvas_letterbox.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/text_measure.h"

namespace kavo::screens {
namespace {

using core::GamepadAxis;
using core::GamepadButton;
using core::KeyCode;

// Layout of the row block, in canvas units.
constexpr float kRowHeight = 64.0f;
// Row height plus this gap must equal the default pitch in RowLayout (64 + 16 = 80): LayoutRows
// sets pitch and row height only when it squeezes, so an ordinary menu uses the header's defaults.
constexpr float kRowGap = 16.0f;
constexpr float kRowLeft = 600.0f;
constexpr float kRowRight = 1320.0f;
constexpr float kBlockCentreY = 590.0f;
// Preferred centre when information lines are present. It is only a starting point, which
// LayoutRows shifts when the block would leave the free band.
constexpr float kBlockCentreYWithInfo = 910.0f;
constexpr float kStickThreshold = 0.5f;
// Text that the row block must keep clear of: the title's and status line's
// lines, the information lines, and the footer below.
constexpr float kTitleY = 240.0f;
constexpr float kTitleSize = 76.0f;
constexpr float kStatusY = 330.0f;
constexpr float kLineSize = 30.0f;
constexpr float kInfoY = 390.0f;
constexpr float kInfoPitch = 46.0f;
constexpr float kFooterY = 1000.0f;
constexpr float kFooterSize = 24.0f;
constexpr float kClearance = 14.0f;
// Option rows: the label starts here, the value ends near kValueEnd at about
// 13 units per character, and keeps this gap to the label.
constexpr float kLabelX = 616.0f;
constexpr float kLabelSizeInRow = 40.0f;
constexpr float kValueEnd = 1298.0f;
constexpr float kValueAdvance = 13.0f;
constexpr float kValueSize = 34.0f;
constexpr float kValueGap = 24.0f;
// Shaded bands under text that stands over the scene (menus that are not
// opaque), so it reads over a bright arena.
constexpr float kBandPadX = 24.0f;
constexpr float kBandPadY = 8.0f;

constexpr glm::vec4 kTitleColor{0.96f, 0.84f, 0.36f, 1.0f};
constexpr glm::vec4 kStatusColor{0.62f, 0.80f, 0.92f, 1.0f};
constexpr glm::vec4 kInfoColor{0.82f, 0.86f, 0.92f, 1.0f};
constexpr glm::vec4 kHighlightColor{0.9f, 0.75f, 0.25f, 0.2f};
constexpr glm::vec4 kSelectedLabelColor{1.0f, 1.0f, 1.0f, 1.0f};
constexpr glm::vec4 kLabelColor{0.72f, 0.74f, 0.80f, 1.0f};
constexpr glm::vec4 kValueColor{0.95f, 0.86f, 0.50f, 1.0f};
constexpr glm::vec4 kFooterColor{0.50f, 0.52f, 0.60f, 1.0f};
constexpr glm::vec4 kBandColor{0.03f, 0.04f, 0.07f, 0.78f};

// The seven inputs a menu reads, as held this frame.
struct MenuKeys {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    bool activate = false;
    bool click = false;
    bool padBack = false;
};

// Merges the sources of each input before edges are taken, so pressing W while Up is already held
// is not a new press. A stick pushed past the threshold counts as one held key until it comes
// back.
MenuKeys ReadMenuKeys(const core::InputSystem& in) {
    const auto key = [&](KeyCode k) { return in.IsKeyDown(k); };
    const auto pad = [&](GamepadButton b) { return in.IsGamepadButtonDown(b); };
    const float stickX = in.GetGamepadAxis(GamepadAxis::LeftX);
    const float stickY = in.GetGamepadAxis(GamepadAxis::LeftY);
    MenuKeys k;
    k.up = key(KeyCode::Up) || key(KeyCode::W) || pad(GamepadButton::DPadUp) || stickY < -kStickThreshold;
    k.down = key(KeyCode::Down) || key(KeyCode::S) || pad(GamepadButton::DPadDown) || stickY > kStickThreshold;
    k.left = key(KeyCode::Left) || key(KeyCode::A) || pad(GamepadButton::DPadLeft) || stickX < -kStickThreshold;
    k.right = key(KeyCode::Right) || key(KeyCode::D) || pad(GamepadButton::DPadRight) || stickX > kStickThreshold;
    k.activate = key(KeyCode::Enter) || key(KeyCode::Space) || pad(GamepadButton::A);
    k.click = in.IsMouseButtonDown(core::MouseButton::Left);
    k.padBack = pad(GamepadButton::B);
    return k;
}

}  // namespace

// Counts nested Draw and HandleInput calls. Being a scope object, it also covers the early returns
// in HandleInput, and only the outermost scope applies the queue.
class MenuScreen::BusyScope {
public:
    explicit BusyScope(MenuScreen& menu) : m_menu(menu) { ++m_menu.m_busy; }
    ~BusyScope() {
        if (--m_menu.m_busy != 0) {
            return;
        }
        // A change may ask for another (its callbacks do not run here, but
        // the owner's may): taken in turns until none is left.
        while (!m_menu.m_pendingChanges.empty()) {
            // The batch is moved to a local so the loop never walks a vector that is being
            // appended to. The count is already zero here, so a Change called from inside a change
            // runs at once. An exception must not leave a change, because this is a destructor.
            std::vector<std::function<void(MenuScreen&)>> changes = std::move(m_menu.m_pendingChanges);
            // A moved-from vector has no guaranteed content; the loop condition needs it empty.
            m_menu.m_pendingChanges.clear();
            for (const auto& change : changes) {
                change(m_menu);
            }
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    MenuScreen& m_menu;
};

MenuScreen::MenuScreen(std::uint8_t id, std::string menuTitle, float backdropOpacity)
    : Screen(id), title(std::move(menuTitle)), backdrop(backdropOpacity) {}

void MenuScreen::OnEnter() {
    state = kScreenActive;
    m_selected = 0;
    // Makes the next HandleInput call record the held inputs without acting on them.
    m_primed = false;
}

void MenuScreen::OnExit() { state = kScreenInactive; }

// Also decides whether Draw puts shaded bands behind the text: DrawBand and the row block skip
// them on an opaque menu.
bool MenuScreen::IsOpaque() const { return backdrop >= 0.8f; }

void MenuScreen::AddItem(std::string label, std::function<void()> action) {
    m_items.push_back({std::move(label), std::move(action), {}, {}});
    ++m_rowsVersion;
}

void MenuScreen::AddOption(std::string label, std::function<std::string()> value,
                           std::function<void(std::int32_t)> adjust) {
    // MenuItem stores adjust before value, the reverse of this method's parameters, so the order
    // of the initializers matters.
    m_items.push_back({std::move(label), {}, std::move(adjust), std::move(value)});
    ++m_rowsVersion;
}

void MenuScreen::SetSounds(std::function<void()> onMove, std::function<void()> onSelect) {
    m_onMove = std::move(onMove);
    m_onSelect = std::move(onSelect);
}

void MenuScreen::SetInfo(std::vector<std::string> info) {
    m_info = std::move(info);
    ++m_rowsVersion;  // the rows move with the info lines
}

// The remembered inputs stay as they are, so a key still held from before does not fire on the
// rows added next. The version is raised, not reset, so that a RunCallback in progress notices the
// change.
void MenuScreen::Clear() {
    m_items.clear();
    m_info.clear();
    m_status = {};
    m_onBack = {};
    m_onMove = {};
    m_onSelect = {};
    m_selected = 0;
    ++m_rowsVersion;
}

void MenuScreen::Change(std::function<void(MenuScreen&)> change) {
    // Calling an empty std::function throws, so an empty change is dropped before it can run or be
    // queued.
    if (!change) {
        return;
    }
    if (m_busy > 0) {
        m_pendingChanges.push_back(std::move(change));
        return;
    }
    change(*this);
}

MenuScreen::RowLayout MenuScreen::LayoutRows() const {
    const float n = static_cast<float>(m_items.size());
    RowLayout layout;
    // Five rows take 4 * 16 + 5 * 64 = 384 units; without information lines the nominal top is 590
    // - 192 = 398.
    float blockHeight = (n - 1.0f) * kRowGap + n * kRowHeight;
    const float nominalTop = (m_info.empty() ? kBlockCentreY : kBlockCentreYWithInfo) - blockHeight / 2.0f;
    // The block keeps its centred place unless that would put a row over the
    // title, the status, the information lines or the footer; then it moves
    // into the free band between them, and is squeezed only when it cannot
    // fit there whole.
    float above = kTitleY + kTitleSize + kClearance;
    // Tests for the callback, not its text, so the rows keep their place while the status text
    // comes and goes.
    if (m_status) {
        above = kStatusY + kLineSize + kClearance;
    }
    if (!m_info.empty()) {
        // Replaces the status limit, since even one information line ends lower: 390 + 30 + 14 =
        // 434 against 374.
        above = kInfoY + kInfoPitch * static_cast<float>(m_info.size() - 1) + kLineSize + kClearance;
    }
    const float below = kFooterY - kClearance;
    float top = std::max(nominalTop, above);
    if (top + blockHeight > below) {
        // Slides the block up just far enough. Three rows (224 units) under three information
        // lines start nominally at 798 and would end at 1022, past 986, so the top becomes 762,
        // still below the limit of 526.
        top = std::max(above, below - blockHeight);
    }
    // Ten rows without status or information need 784 units, but only 986 - 330 = 656 are free:
    // the factor is about 0.84, giving rows about 53.6 high at a pitch of about 66.9. The check on
    // n keeps an empty menu, whose computed height is -16, out of the division.
    if (n > 0.0f && top + blockHeight > below) {
        const float squeeze = std::max(0.0f, below - top) / blockHeight;
        layout.rowHeight = kRowHeight * squeeze;
        layout.pitch = (kRowHeight + kRowGap) * squeeze;
        blockHeight *= squeeze;
    }
    layout.top = top;
    layout.height = blockHeight;
    return layout;
}

float MenuScreen::RowTop(std::size_t i) const {
    const RowLayout layout = LayoutRows();
    return layout.top + layout.pitch * static_cast<float>(i);
}

std::int32_t MenuScreen::HoveredRow(float cx, float cy) const {
    if (cx < kRowLeft || cx > kRowRight) {
        return -1;
    }
    const RowLayout layout = LayoutRows();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const float top = layout.top + layout.pitch * static_cast<float>(i);
        // Both edges count, but the gap between rows belongs to neither. With the top at 398, rows
        // 0 and 1 cover 398 to 462 and 478 to 542, so y = 470 hits nothing.
        if (cy >= top && cy <= top + layout.rowHeight) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

template <typename F, typename... Args>
bool MenuScreen::RunCallback(const F& callback, Args... args) {
    // An unset callback counts as having changed nothing, so the caller carries on.
    if (!callback) {
        return false;
    }
    const std::uint64_t version = m_rowsVersion;
    // The reference may point into m_items or at a member that the callback clears; the copy keeps
    // the running function alive. The menu itself must outlive the call, as its version is read
    // afterwards.
    const F copy = callback;
    copy(args...);
    return m_rowsVersion != version;
}

void MenuScreen::HandleInput(const core::InputSystem& input, float scaleX, float scaleY, float offsetX, float offsetY,
                             bool backPressed) {
    // Declared first so that it is destroyed last: queued changes run after the last row access,
    // whichever return is taken.
    const BusyScope busy(*this);
    const MenuKeys keys = ReadMenuKeys(input);
    // Filled by position, so this list must follow the field order of MenuKeys.
    const MenuKeys previous{m_prevUp, m_prevDown, m_prevLeft, m_prevRight, m_prevActivate, m_prevClick, m_prevPadBack};
    // Everything held is remembered up front, so a callback that ends the
    // handling early cannot leave a stale state to fire as an edge later.
    m_prevUp = keys.up;
    m_prevDown = keys.down;
    m_prevLeft = keys.left;
    m_prevRight = keys.right;
    m_prevActivate = keys.activate;
    m_prevClick = keys.click;
    m_prevPadBack = keys.padBack;
    if (!m_primed) {
        // The press that opened the menu never acts in it.
        m_primed = true;
        return;
    }
    // The pad's B is tracked here, while other back presses arrive from the owner as an edge in
    // backPressed. Both in one frame still run the back callback once.
    const bool padBackEdge = keys.padBack && !previous.padBack;

    if (m_items.empty()) {
        if (backPressed || padBackEdge) {
            (void)RunCallback(m_onBack);
        }
        return;
    }

    const std::int32_t before = m_selected;
    const auto n = static_cast<std::int32_t>(m_items.size());
    if (keys.up && !previous.up) {
        // Adding n before subtracting keeps the remainder from going negative: with five rows, up
        // from row 0 gives (0 + 5 - 1) % 5 = 4.
        m_selected = (m_selected + n - 1) % n;
    }
    if (keys.down && !previous.down) {
        m_selected = (m_selected + 1) % n;
    }

    const float px = input.MouseX();
    const float py = input.MouseY();
    // A resting pointer must not pull the selection back to its row after the keyboard has moved
    // it, so hovering selects only in a frame where the pointer travelled more than one window
    // pixel, both axes added.
    const bool moved = m_pointerKnown && std::abs(px - m_lastPointerX) + std::abs(py - m_lastPointerY) > 1.0f;
    m_lastPointerX = px;
    m_lastPointerY = py;
    m_pointerKnown = true;

    const glm::vec2 canvas = ui::CanvasLetterbox{scaleX, scaleY, offsetX, offsetY}.ToCanvas(px, py);
    const std::int32_t hovered = HoveredRow(canvas.x, canvas.y);
    if (moved && hovered >= 0) {
        m_selected = hovered;
    }
    // Compared once after keys and pointer, so the move callback runs at most once for them, and
    // not at all when a single row wraps onto itself.
    if (m_selected != before && RunCallback(m_onMove)) {
        return;
    }

    // Every row access re-checks the index: a callback may have shortened the rows.
    const auto selectedRow = [this]() -> const MenuItem* {
        return m_selected >= 0 && m_selected < static_cast<std::int32_t>(m_items.size()) ? &m_items[m_selected]
                                                                                       : nullptr;
    };
    const bool leftEdge = keys.left && !previous.left;
    const bool rightEdge = keys.right && !previous.right;
    for (const auto& [edge, direction] : {std::pair{leftEdge, -1}, std::pair{rightEdge, +1}}) {
        // Fetched anew for each direction, because the callbacks run for the left edge may have
        // altered the rows.
        const MenuItem* row = selectedRow();
        if (!edge || row == nullptr || !row->adjust) {
            continue;
        }
        if (RunCallback(row->adjust, direction) || RunCallback(m_onMove)) {
            return;
        }
    }

    const bool activateEdge = keys.activate && !previous.activate;
    const bool clickEdge = keys.click && !previous.click && hovered >= 0;
    // An activation wins over a back press in the same frame. The select callback runs first, and
    // if it changes the rows, the row's own callback is skipped.
    if (activateEdge || clickEdge) {
        if (RunCallback(m_onSelect)) {
            return;
        }
        if (const MenuItem* row = selectedRow()) {
            // Activating an option row steps it forward, just as Right does.
            if (row->adjust) {
                (void)RunCallback(row->adjust, +1);
            } else {
                (void)RunCallback(row->action);
            }
        }
    } else if (backPressed || padBackEdge) {
        (void)RunCallback(m_onBack);
    }
}

std::string MenuScreen::FooterText() const {
    std::string footer;
    if (m_items.size() > 1) {
        footer += "Up/Down select  *  ";
    }
    if (std::any_of(m_items.begin(), m_items.end(), [](const MenuItem& item) { return item.value != nullptr; })) {
        footer += "Left/Right adjust  *  ";
    }
    footer += "Enter / A / click";
    if (m_onBack) {
        footer += "  *  Esc / B back";
    }
    return footer;
}

std::string MenuScreen::ValueText(const MenuItem& item, bool selected, float& x) const {
    // The item must have a value callback; Draw checks that before calling.
    std::string value = item.value();
    const auto decorate = [selected](std::string v) { return selected ? "< " + v + " >" : v; };
    std::string shown = decorate(value);
    const float room = kValueEnd - (kLabelX + ui::MeasureTextWidth(item.label, kLabelSizeInRow) + kValueGap);
    // The estimate counts bytes, decoration included. With a label 200 units wide the room is 1298
    // - (616 + 200 + 24) = 458, enough for 35. A selected 10-character value becomes 14, so x =
    // 1298 - 182 = 1116.
    if (kValueAdvance * static_cast<float>(shown.size()) <= room) {
        x = kValueEnd - kValueAdvance * static_cast<float>(shown.size());
        return shown;
    }
    // Too long to sit beside the label (a typed server address): the end of
    // the value is kept, since that is where typing happens, and it is set by
    // its drawn width so it cannot reach back over the label.
    const float decoration = ui::MeasureTextWidth(decorate(""), kValueSize);
    // The markers' width is set aside first, so shortening removes characters of the value and
    // never the markers. The clamp covers a label that leaves less room than the markers need.
    shown = decorate(ui::FitTail(value, kValueSize, std::max(0.0f, room - decoration)));
    x = kValueEnd - ui::MeasureTextWidth(shown, kValueSize);
    return shown;
}

void MenuScreen::DrawBand(ui::DrawList& list, const std::string& text, float top, float size) const {
    if (IsOpaque() || text.empty()) {
        return;
    }
    const float width = ui::MeasureTextWidth(text, size);
    list.AddRect({960.0f - width / 2.0f - kBandPadX, top - kBandPadY, width + 2.0f * kBandPadX,
                  ui::MeasureTextHeight(text, size) + 2.0f * kBandPadY},
                 kBandColor, 6.0f);
}

void MenuScreen::Draw(ui::DrawList& list) {
    // Status and value callbacks run while rows are being read. Draw does not check m_rowsVersion,
    // so those callbacks must alter the rows through Change.
    const BusyScope busy(*this);
    list.AddFilledRect({0.0f, 0.0f, ui::kCanvasWidth, ui::kCanvasHeight}, {0.03f, 0.04f, 0.07f, backdrop});
    list.AddTextCentered(title, {960.0f, kTitleY}, kTitleSize, kTitleColor);
    if (m_status) {
        std::string status = m_status();
        if (!status.empty()) {
            DrawBand(list, status, kStatusY, kLineSize);
            list.AddTextCentered(std::move(status), {960.0f, kStatusY}, kLineSize, kStatusColor);
        }
    }
    for (std::size_t k = 0; k < m_info.size(); ++k) {
        if (!m_info[k].empty()) {
            const float y = kInfoY + kInfoPitch * static_cast<float>(k);
            DrawBand(list, m_info[k], y, kLineSize);
            list.AddTextCentered(m_info[k], {960.0f, y}, kLineSize, kInfoColor);
        }
    }
    const RowLayout layout = LayoutRows();
    if (!IsOpaque() && !m_items.empty()) {
        // Reaches 56 units past the rows on each side, from 544 to 1376, so the selection marker
        // at 562 lies on the band too.
        list.AddRect({kRowLeft - 56.0f, layout.top - kBandPadY, kRowRight - kRowLeft + 112.0f,
                      layout.height + 2.0f * kBandPadY},
                     kBandColor, 6.0f);
    }
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const MenuItem& item = m_items[i];
        const float y = layout.top + layout.pitch * static_cast<float>(i);
        // Text sits 14 units below the top of a full 64-unit row; a squeezed
        // row keeps its text centred the same way.
        const float textY = y + (layout.rowHeight - kRowHeight) / 2.0f;
        const bool selected = static_cast<std::int32_t>(i) == m_selected;
        if (selected) {
            list.AddFilledRect({kRowLeft, y, kRowRight - kRowLeft, layout.rowHeight}, kHighlightColor);
            list.AddText(">", {562.0f, textY + 14.0f}, kLabelSizeInRow, kTitleColor);
        }
        const glm::vec4& labelColor = selected ? kSelectedLabelColor : kLabelColor;
        // The presence of a value callback, not of adjust, decides between the two-column and the
        // centred form.
        if (item.value) {
            list.AddText(item.label, {kLabelX, textY + 14.0f}, kLabelSizeInRow, labelColor);
            float x = 0.0f;
            std::string value = ValueText(item, selected, x);
            list.AddText(std::move(value), {x, textY + 16.0f}, kValueSize, kValueColor);
        } else {
            list.AddTextCentered(item.label, {960.0f, textY + 14.0f}, kLabelSizeInRow, labelColor);
        }
    }
    const std::string footer = FooterText();
    DrawBand(list, footer, kFooterY, kFooterSize);
    list.AddTextCentered(footer, {960.0f, kFooterY}, kFooterSize, kFooterColor);
}

}  // namespace kavo::screens
