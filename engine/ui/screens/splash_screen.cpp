/*
 * Shows a title, a status line and a progress bar until a minimum time has passed, then calls the
 * finish action once per visit. OnEnter resets the clock and builds the tree; Update adds up the
 * frame times and derives the bar, the status text and the finish from that sum. Outside code can
 * push the bar ahead through progressFloor, but this moves neither the status nor the finish.
 */
#include "engine/ui/screens/splash_screen.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/ui/screens/screen_widgets.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/panel.h"
#include "engine/ui/widgets/progress_bar.h"
#include "engine/ui/widgets/stack_panel.h"

namespace kavo::screens {

using core::Log;
using core::LogLevel;

SplashScreen::SplashScreen() : Screen(kSplashScreenId) {}

SplashScreen::~SplashScreen() = default;

void SplashScreen::OnEnter() {
    state = kScreenActive;
    // Resetting these lets the splash run in full again when it is entered a second time.
    m_elapsed = 0.0f;
    m_finished = false;
    progressFloor = 0.0f;
    BuildWidgetTree();
    Log(LogLevel::Info, "App", "SplashScreen: entered (min duration={:.1f}s)", minimumDuration);
}

void SplashScreen::ClearWidgetReferences() {
    m_background = nullptr;
    m_title = nullptr;
    m_version = nullptr;
    m_status = nullptr;
    m_progress = nullptr;
}

void SplashScreen::OnExit() {
    state = kScreenInactive;
    ClearWidgetReferences();
    root.reset();
    Log(LogLevel::Info, "App", "SplashScreen: exited");
}

void SplashScreen::BuildWidgetTree() {
    ClearWidgetReferences();
    auto background = std::make_unique<ui::Panel>("SplashBackground");
    background->backgroundColor = {0.03f, 0.03f, 0.06f, 1.0f};
    background->padding = {200.0f, 350.0f, 200.0f, 350.0f};
    auto* center = background->Add<ui::Panel>("SplashCenter");
    center->padding = ui::UniformEdges(40.0f);
    auto* box = center->Add<ui::StackPanel>("SplashVBox", true);
    box->spacing = 20.0f;
    m_title = AddStyledLabel(*box, "SplashTitle", "KAVOENGINE", 72.0f, {0.9f, 0.85f, 0.7f, 1.0f});
    m_version = AddStyledLabel(*box, "SplashVersion", "Version 1.0", 18.0f, {0.5f, 0.5f, 0.6f, 1.0f});
    box->Add<ui::Label>("SplashSpacer", "");
    m_progress = box->Add<ui::ProgressBar>("SplashProgress");
    m_status = AddStyledLabel(*box, "SplashStatus", "Initializing engine...", 14.0f, {0.5f, 0.5f, 0.55f, 1.0f});
    m_background = background.get();
    root = std::move(background);
}

void SplashScreen::Update(double dt) {
    m_elapsed += static_cast<float>(dt);
    // With a minimum of 2 s, 0.5 s elapsed gives 0.25. A minimum of zero or less counts as
    // complete, which also avoids the division.
    const float timeShare = minimumDuration > 0.0f ? std::min(m_elapsed / minimumDuration, 1.0f) : 1.0f;
    if (m_progress != nullptr) {
        // The larger share wins: a time share of 0.25 with a floor of 0.4 shows 0.4. The clamp
        // keeps a floor set outside 0 to 1 from leaving the bar's range.
        m_progress->value = std::clamp(std::max(timeShare, progressFloor), 0.0f, 1.0f);
    }
    if (m_status != nullptr) {
        const char* status = "Ready";
        // For a minimum of 2 s the texts change at 0.6, 1.2 and 1.8 s. With a minimum of zero no
        // branch applies and "Ready" stays.
        if (m_elapsed < 0.3f * minimumDuration) {
            status = "Initializing engine...";
        } else if (m_elapsed < 0.6f * minimumDuration) {
            status = "Loading core systems...";
        } else if (m_elapsed < 0.9f * minimumDuration) {
            status = "Preparing assets...";
        }
        m_status->SetText(status);
    }
    if (!m_finished && m_elapsed >= minimumDuration) {
        // Set before the action runs, so later updates, or one reached from inside the action,
        // cannot call it again.
        m_finished = true;
        Log(LogLevel::Info, "App", "SplashScreen: minimum duration elapsed");
        if (m_onFinished) {
            const std::function<void()> action = m_onFinished;  // may take this screen off the stack
            action();
        }
    }
}

// Consumes everything unread, so no key or press shortens the minimum time.
bool SplashScreen::HandleInput(const ScreenInput& /*input*/) { return true; }

}  // namespace kavo::screens
