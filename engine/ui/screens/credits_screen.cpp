/*
 * Turns a list of entries into a column of labels and scrolls it up the canvas. OnEnter builds the
 * widget tree and adds up the column's length, Update advances the offset and compares it with
 * that length, and Draw turns the offset into rectangles before laying out and drawing the tree.
 * Running out and being skipped both end in Finish, guarded by one flag that the next OnEnter
 * resets. The root owns all widgets; the other pointers only look into its tree.
 */
#include "engine/ui/screens/credits_screen.h"

#include "engine/core/data/localization.h"
#include "engine/core/log.h"
#include "engine/ui/canvas_letterbox.h"
#include "engine/ui/screens/screen_input.h"
#include "engine/ui/screens/screen_widgets.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/panel.h"
#include "engine/ui/widgets/stack_panel.h"

namespace kavo::screens {
namespace {

using core::Log;
using core::LogLevel;

// Heights each kind of line counts for in the list's length.
constexpr float kSpacerHeight = 32.0f;
// These heights include the box's spacing of 8, so each must stay above 8 for its line to keep a
// positive length.
constexpr float kHeaderHeight = 44.0f;
constexpr float kNameHeight = 30.0f;

}  // namespace

std::vector<CreditsEntry> DefaultCredits() {
    return {
        {"KAVOENGINE", true},
        {"", false},
        {"Engine Lead", true},
        {"The KavoEngine Team", false},
        {"", false},
        {"Programming", true},
        {"Engine Core Team", false},
        {"Rendering Team", false},
        {"Tools & Editor Team", false},
        {"", false},
        {"Art & Design", true},
        {"Art Director", false},
        {"UI/UX Design", false},
        {"", false},
        {"Built On Open Source", true},
        // The libraries this build links.
        {"SDL2 - Simple DirectMedia Layer", false},
        {"spdlog - Fast C++ Logging", false},
        {"GLM - OpenGL Mathematics", false},
        {"{fmt} - Formatting Library", false},
        {"Bullet - Physics Engine", false},
        {"libsndfile - Sound File Library", false},
        {"Vulkan - Graphics API", false},
        {"nlohmann/json - JSON for Modern C++", false},
        {"OpenAL Soft - 3D Audio", false},
        {"LZ4 - Fast Compression", false},
        {"", false},
        {"Special Thanks", true},
        {"The open-source community", false},
        {"All contributors and testers", false},
        {"", false},
        {"", false},
        {"Built with KavoEngine v1.0", false},
    };
}

CreditsScreen::CreditsScreen() : Screen(kCreditsScreenId) {}

CreditsScreen::~CreditsScreen() = default;

void CreditsScreen::OnEnter() {
    state = kScreenActive;
    m_offset = 0.0f;
    m_finished = false;
    // Entries set by the caller before entering are kept, and so is the list from an earlier
    // visit.
    if (entries.empty()) {
        entries = DefaultCredits();
    }
    BuildWidgetTree();
    Log(LogLevel::Info, "App", "CreditsScreen: entered ({} entries)", entries.size());
}

void CreditsScreen::OnExit() {
    state = kScreenInactive;
    // These point into the tree that root owns, so they are cleared along with it and cannot
    // outlive the widgets.
    m_background = nullptr;
    m_box = nullptr;
    m_skipHint = nullptr;
    root.reset();
    Log(LogLevel::Info, "App", "CreditsScreen: exited");
}

void CreditsScreen::BuildWidgetTree() {
    auto background = std::make_unique<ui::Panel>("CreditsBackground");
    background->backgroundColor = {0.02f, 0.02f, 0.04f, 1.0f};
    m_box = background->Add<ui::StackPanel>("CreditsBox", true);
    m_box->spacing = 8.0f;
    m_contentHeight = 0.0f;
    for (const CreditsEntry& entry : entries) {
        ui::Label* line = nullptr;
        float height = 0.0f;
        // Empty text is tested first, so an empty entry is a spacer even when it is marked as a
        // header.
        if (entry.text.empty()) {
            line = AddStyledLabel(*m_box, "CreditsSpacer", " ", 24.0f, {1.0f, 1.0f, 1.0f, 1.0f});
            height = kSpacerHeight;
        } else if (entry.header) {
            line = AddStyledLabel(*m_box, "CreditsHeader", entry.text, 32.0f, {1.0f, 0.85f, 0.3f, 1.0f});
            height = kHeaderHeight;
        } else {
            line = AddStyledLabel(*m_box, "CreditsName", entry.text, 22.0f, {0.85f, 0.85f, 0.9f, 1.0f});
            height = kNameHeight;
        }
        // Each line takes the height it counts for (the box's spacing makes up
        // the rest), so the list is exactly as long as the scroll expects.
        line->stackLength = height - m_box->spacing;
        // The default list has 6 headers, 7 spacers and 19 names: 6 * 44 + 7 * 32 + 19 * 30 = 1058
        // canvas units.
        m_contentHeight += height;
    }
    m_skipHint = AddStyledLabel(*background, "CreditsSkipHint", core::Localization::Get().Lookup("ui.credits.skip"),
                                14.0f, {0.4f, 0.4f, 0.5f, 0.7f});
    // The plain pointer has to be taken before the move, which leaves background empty.
    m_background = background.get();
    root = std::move(background);
}

void CreditsScreen::Finish(const char* line) {
    // Set before the action runs, so neither a later Update nor another key press can report the
    // end a second time.
    m_finished = true;
    Log(LogLevel::Info, "App", "{}", line);
    if (m_onFinished) {
        // Calling a copy keeps the callable alive even if the action replaces m_onFinished or
        // destroys the screen. For the same reason no member is touched after the call.
        const std::function<void()> action = m_onFinished;  // may take this screen off the stack
        action();
    }
}

void CreditsScreen::Update(double dt) {
    if (m_finished) {
        return;
    }
    m_offset += static_cast<float>(dt) * speed;
    // The column starts just below the canvas, so it has to travel the canvas height plus its own
    // length. The default list ends past 1058 + 1080 = 2138 units, about 53 seconds at speed 40.
    if (m_offset > m_contentHeight + ui::kCanvasHeight) {
        Finish("CreditsScreen: finished scrolling");
    }
}

// The box is one spacing shorter than m_contentHeight because the last line has no gap after it.
// For the default list its top goes from 1080 at offset 0 to -1058 at offset 2138, where its
// bottom is at -1058 + 1050 = -8, just out of view.
void CreditsScreen::Draw(ui::DrawList& list) {
    if (!root) {
        return;
    }
    m_background->padding = {ui::kCanvasHeight - m_offset, 400.0f, 0.0f, 400.0f};
    // The whole block rises with the offset, keeping its length, from below
    // the bottom edge until its last line has left the top; the skip hint
    // stays in the bottom-left corner, left of the lines, so nothing is drawn
    // over it.
    m_box->rect = {400.0f, ui::kCanvasHeight - m_offset, ui::kCanvasWidth - 800.0f, m_contentHeight - m_box->spacing};
    m_skipHint->rect = {40.0f, ui::kCanvasHeight - 40.0f, 320.0f, 20.0f};
    root->Layout({0.0f, 0.0f, ui::kCanvasWidth, ui::kCanvasHeight});
    root->Draw(list);
}

bool CreditsScreen::HandleInput(const ScreenInput& in) {
    // A skip after the end is still consumed but reports nothing. Finish may take the screen away,
    // so nothing after it reads a member.
    if (in.KeyPressed(core::KeyCode::Escape) || in.MousePressed(core::MouseButton::Left)) {
        if (!m_finished) {
            Finish("CreditsScreen: skipped");
        }
    } else if (in.KeyDown(core::KeyCode::Down)) {
        // The speed is stored, so it holds after the key is let go until Up sets it back.
        speed = kFastSpeed;
    } else if (in.KeyDown(core::KeyCode::Up)) {
        speed = kDefaultSpeed;
    }
    return true;
}

}  // namespace kavo::screens
