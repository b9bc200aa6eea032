/*
 * Runs a dialogue box from entry to exit: OnEnter zeroes the reveal counters and builds the
 * widgets, Update turns elapsed time into a growing prefix of the text, and HandleInput finishes
 * the reveal or moves on. The root owns the widget tree; the panel and label members are plain
 * pointers into it, so they are cleared before the tree goes. The flag m_fullyRevealed links the
 * two halves: it stops Update and decides whether a click reveals or goes further. Speaker and
 * choices are read into widgets at build time, so changing them later takes another
 * BuildWidgetTree.
 */
#include "engine/ui/screens/dialogue_screen.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/core/log.h"
#include "engine/ui/screens/screen_input.h"
#include "engine/ui/screens/screen_widgets.h"
#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/label.h"
#include "engine/ui/widgets/panel.h"
#include "engine/ui/widgets/stack_panel.h"

namespace kavo::screens {
namespace {

// Heights in canvas units of the lines that keep their size in the box.
constexpr float kSpeakerHeight = 30.0f;
constexpr float kHintHeight = 20.0f;
constexpr float kChoiceHeight = 40.0f;
// Many choices share this height rather than push the text out of the box.
constexpr float kChoiceBoxLimit = 240.0f;

}  // namespace

using core::Log;
using core::LogLevel;

DialogueScreen::DialogueScreen() : Screen(kDialogueScreenId) {}

DialogueScreen::~DialogueScreen() = default;

void DialogueScreen::OnEnter() {
    state = kScreenActive;
    // The counters restart along with the build, since the new text label starts empty and must
    // agree with a revealed count of 0.
    m_revealed = 0;
    m_progress = 0.0f;
    m_fullyRevealed = false;
    BuildWidgetTree();
    Log(LogLevel::Info, "App", "DialogueScreen: entered");
}

void DialogueScreen::ClearWidgetReferences() {
    m_background = nullptr;
    m_box = nullptr;
    m_speakerLabel = nullptr;
    m_textLabel = nullptr;
    m_choiceBox = nullptr;
    m_hint = nullptr;
}

void DialogueScreen::OnExit() {
    state = kScreenInactive;
    // The pointers go first, because resetting the root destroys the widgets they point to.
    ClearWidgetReferences();
    root.reset();
    Log(LogLevel::Info, "App", "DialogueScreen: exited");
}

void DialogueScreen::BuildWidgetTree() {
    // Without this, a rebuild that has no choices would leave m_choiceBox pointing into the tree
    // replaced below.
    ClearWidgetReferences();
    auto background = std::make_unique<ui::Panel>("DialogueBG");
    background->padding = {600.0f, 100.0f, 30.0f, 100.0f};
    m_box = background->Add<ui::Panel>("DialogueBox");
    m_box->backgroundColor = {0.05f, 0.05f, 0.1f, 0.92f};
    m_box->borderColor = {0.4f, 0.4f, 0.6f, 1.0f};
    m_box->borderThickness = 2.0f;
    m_box->padding = {20.0f, 25.0f, 20.0f, 25.0f};
    auto* vbox = m_box->Add<ui::StackPanel>("DialogueVBox", true);
    vbox->spacing = 10.0f;
    m_speakerLabel = AddStyledLabel(*vbox, "SpeakerLabel", speaker.empty() ? std::string("???") : speaker, 22.0f,
                                    {0.4f, 0.7f, 1.0f, 1.0f});
    // The speaker, the choices and the hint keep their own heights; the text
    // takes the rest of the box.
    m_speakerLabel->stackLength = kSpeakerHeight;
    m_textLabel = AddStyledLabel(*vbox, "DialogueText", "", 18.0f, {0.9f, 0.9f, 0.92f, 1.0f});
    if (!choices.empty()) {
        m_choiceBox = vbox->Add<ui::StackPanel>("ChoiceBox", true);
        m_choiceBox->spacing = 6.0f;
        const auto n = static_cast<float>(choices.size());
        // 3 choices need 3 * 40 + 2 * 6 = 132 units; 6 would need 240 + 30 = 270 and are held to
        // 240. The check for empty choices keeps n at 1 or more, so the gap term cannot go
        // negative.
        m_choiceBox->stackLength = std::min(kChoiceHeight * n + m_choiceBox->spacing * (n - 1.0f), kChoiceBoxLimit);
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const auto index = static_cast<std::int32_t>(i);
            auto* button =
                m_choiceBox->Add<ui::Button>(fmt::format("ChoiceBtn{}", i), fmt::format("{}. {}", i + 1, choices[i].text));
            // The action gets the zero-based index, so the button numbered 1 reports 0.
            button->SetOnClick([this, index] {
                Log(LogLevel::Info, "App", "Dialogue: chose {}", index);
                if (m_onChoice) {
                    m_onChoice(index);
                }
            });
        }
    }
    m_hint = AddStyledLabel(*vbox, "ContinueHint", "", 14.0f, {0.5f, 0.5f, 0.6f, 0.8f});
    m_hint->stackLength = kHintHeight;
    m_background = background.get();
    root = std::move(background);
}

void DialogueScreen::Update(double dt) {
    if (m_fullyRevealed || text.empty()) {
        return;
    }
    // Progress keeps its fraction between frames: at 40 characters per second a 0.016 s frame adds
    // 0.64, so the first frame shows nothing and the second, at 1.28, shows one byte.
    m_progress += static_cast<float>(dt) * revealSpeed;
    // Compared before the conversion, so a huge progress cannot overflow the
    // count, and a negative one never reveals.
    const auto length = static_cast<float>(text.size());
    std::uint32_t count = 0;
    bool completedNow = false;
    if (m_progress >= length) {
        m_fullyRevealed = true;
        completedNow = true;
        count = static_cast<std::uint32_t>(text.size());
    } else if (m_progress > 0.0f) {
        count = static_cast<std::uint32_t>(m_progress);
    }
    // Frames that add only a fraction leave the count alone and so skip the substring and the
    // label update.
    if (count != m_revealed) {
        m_revealed = count;
        if (m_textLabel != nullptr) {
            m_textLabel->SetText(text.substr(0, count));
        }
    }
    if (completedNow && m_hint != nullptr) {
        m_hint->SetText(choices.empty() ? "[Click to continue]" : "");
    }
}

void DialogueScreen::RevealAll() {
    m_revealed = static_cast<std::uint32_t>(text.size());
    m_fullyRevealed = true;
    if (m_textLabel != nullptr) {
        m_textLabel->SetText(text);
    }
}

void DialogueScreen::Advance() {
    if (m_onAdvance) {
        const std::function<void()> action = m_onAdvance;  // the action may replace itself
        action();
    }
}

bool DialogueScreen::HandleInput(const ScreenInput& in) {
    if (in.MousePressed(core::MouseButton::Left)) {
        // The first press only finishes the reveal, so a click meant to hurry the text cannot also
        // advance or pick a choice.
        if (!m_fullyRevealed) {
            RevealAll();
            return true;
        }
        if (choices.empty()) {
            Log(LogLevel::Info, "App", "Dialogue: advance (no choices)");
            Advance();
            return true;
        }
        const glm::vec2 p = in.Pointer();
        // A press on a widget that is not a button ends here without effect; one that hits no
        // widget goes on to the Escape test.
        if (ui::Widget* hit = ui::HitTestWidgets(root.get(), p.x, p.y)) {
            if (ui::Button* button = hit->AsButton()) {
                button->Click();
            }
            return true;
        }
    }
    if (in.KeyPressed(core::KeyCode::Escape)) {
        // Unlike a click, Escape does not look at the choices, so it advances even when some are
        // on offer.
        if (m_fullyRevealed) {
            Advance();
        } else {
            RevealAll();
        }
    }
    return true;
}

}  // namespace kavo::screens
